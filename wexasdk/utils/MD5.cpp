/*
 * Computes 128-bit digests in steps. MD5Init loads the starting state. MD5Update gathers input
 * into 64-byte blocks and passes each full block to MD5Transform. MD5Final pads the input, appends
 * the bit count and wipes the state. All progress lives in the object (state words, bit count,
 * partial block), so one object holds one digest at a time and calls must run Init, then Update as
 * often as needed, then Final. The text and file helpers wrap that sequence, and the file helper
 * reports progress to an optional callback that can stop the reading.
 */
#include "MD5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Path.h"
#include "UniqueFd.h"

namespace {

// Size of each read in CalcMD5FromFile; the buffer is allocated on the first file and kept for the
// object's life.
const size_t kReadBufferSize = 16u * 1024u * 1024u;

inline unsigned int F1(unsigned int x, unsigned int y, unsigned int z) {
    return z ^ (x & (y ^ z));
}
inline unsigned int F2(unsigned int x, unsigned int y, unsigned int z) {
    return F1(z, x, y);
}
inline unsigned int F3(unsigned int x, unsigned int y, unsigned int z) {
    return x ^ y ^ z;
}
inline unsigned int F4(unsigned int x, unsigned int y, unsigned int z) {
    return y ^ (x | ~z);
}

// Adds the mixed value and the message word with its constant to w, rotates left by s, then adds
// x; callers pass s from 4 to 23, so neither shift reaches 32.
template <unsigned int (*F)(unsigned int, unsigned int, unsigned int)>
inline void Step(unsigned int& w, unsigned int x, unsigned int y, unsigned int z, unsigned int data, int s) {
    w += F(x, y, z) + data;
    w = (w << s) | (w >> (32 - s));
    w += x;
}

}  // namespace

cMD5::cMD5(MD5Callback* callback) : mCallback(callback) {
    MD5Init();
}

cMD5::~cMD5() {
    delete[] mReadBuffer;
}

void cMD5::MD5Init() {
    mState[0] = 0x67452301;
    mState[1] = 0xefcdab89;
    mState[2] = 0x98badcfe;
    mState[3] = 0x10325476;
    mBits[0] = 0;
    mBits[1] = 0;
    memset(mBlock, 0, sizeof(mBlock));
}

void cMD5::byteReverse(unsigned char*, unsigned) {}

void cMD5::MD5Update(unsigned char* buffer, unsigned length) {
    // mBits is a 64-bit bit count, low word first; if adding length*8 wraps the low word, the new
    // value is below the old one (0xFFFFFFF8 + 80 gives 0x48), so the high word takes the carry.
    unsigned int t = mBits[0];
    mBits[0] = t + (length << 3);
    if (mBits[0] < t) {
        ++mBits[1];
    }
    mBits[1] += length >> 29;
    t = (t >> 3) & 0x3f;  // bytes already waiting in the block
    // Example: after 100 earlier bytes the count is 800 bits, so 100 mod 64 = 36 bytes wait and 28
    // more complete the block.
    if (t != 0) {
        unsigned char* p = mBlock + t;
        t = 64 - t;
        if (length < t) {
            memcpy(p, buffer, length);
            return;
        }
        memcpy(p, buffer, t);
        unsigned int words[16];
        memcpy(words, mBlock, 64);
        MD5Transform(mState, words);
        buffer += t;
        length -= t;
    }
    // Whole blocks go straight from the caller's buffer; only a remainder under 64 bytes is kept,
    // and the next call finds it from mBits.
    while (length >= 64) {
        unsigned int words[16];
        memcpy(words, buffer, 64);
        MD5Transform(mState, words);
        buffer += 64;
        length -= 64;
    }
    memcpy(mBlock, buffer, length);
}

void cMD5::MD5Final(unsigned char* digest) {
    unsigned count = (mBits[0] >> 3) & 0x3f;
    unsigned char* p = mBlock + count;
    *p++ = 0x80;
    // count becomes the free bytes after the 0x80 marker, and the length needs the last 8 of a
    // block. With 60 bytes waiting, 3 are free, so this block is zero-filled and transformed and
    // the length goes into a fresh zeroed block. With 20 bytes waiting, 43 are free: 35 are zeroed
    // and 8 take the length.
    count = 64 - 1 - count;
    unsigned int words[16];
    if (count < 8) {
        memset(p, 0, count);
        memcpy(words, mBlock, 64);
        MD5Transform(mState, words);
        memset(mBlock, 0, 56);
    } else {
        memset(p, 0, count - 8);
    }
    memcpy(mBlock + 56, &mBits[0], 4);
    memcpy(mBlock + 60, &mBits[1], 4);
    memcpy(words, mBlock, 64);
    MD5Transform(mState, words);
    memcpy(digest, mState, 16);
    memset(mState, 0, sizeof(mState));
    memset(mBits, 0, sizeof(mBits));
    memset(mBlock, 0, sizeof(mBlock));
}

std::string cMD5::MD5FinalToString() {
    unsigned char digest[16];
    MD5Final(digest);
    // Each snprintf writes two digits and a zero byte; the last zero lands in text[32], and only
    // 32 characters are returned.
    char text[33];
    for (int i = 0; i < 16; ++i) {
        snprintf(text + 2 * i, 3, "%02x", digest[i]);
    }
    return std::string(text, 32);
}

std::string cMD5::CalcMD5FromString(const char* text) {
    // Resets first, discarding any digest in progress; a null text hashes no bytes and gives the
    // digest of empty input.
    MD5Init();
    if (text != nullptr) {
        MD5Update(reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                  static_cast<unsigned>(strlen(text)));
    }
    return MD5FinalToString();
}

std::string cMD5::CalcMD5FromFile(const char* fileName, bool final) {
    if (mReadBuffer == nullptr) {
        mReadBuffer = new unsigned char[kReadBufferSize];
    }
    if (fileName == nullptr) {
        return std::string();
    }
    // A file from outside: opened without blocking and hashed only when it is a regular file.
    UniqueFd fd(open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    // fstat inspects the opened descriptor itself; folders, pipes and devices give the empty text
    // before the digest state is touched.
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::string();
    }
    if (final) {
        MD5Init();
    }
    if (mCallback != nullptr) {
        mCallback->SetTotal(static_cast<unsigned long long>(Path(fileName).GetSize()));
    }
    size_t last = 0;
    while (true) {
        ssize_t got = read(fd.Get(), mReadBuffer, kReadBufferSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            last = 0;
            break;
        }
        last = static_cast<size_t>(got);
        MD5Update(mReadBuffer, static_cast<unsigned>(got));
        // A non-zero ReportProgress answer, passed back by Advance, stops reading; with final, the
        // digest of the bytes read so far is still returned.
        if (mCallback != nullptr && mCallback->Advance(static_cast<unsigned long long>(got)) != 0) {
            break;
        }
    }
    fd.Reset();
    if (mCallback != nullptr) {
        // last is zero after end of file or a read error, so this only reports again; after a stop
        // it holds the last piece's size, which Advance adds once more but caps at the total.
        mCallback->UpdateCurrent(last);
    }
    return final ? MD5FinalToString() : std::string();
}

// Mixes one 64-byte block of sixteen words into the four state words in four rounds of sixteen
// steps, each round with its own function, word order and rotations.
void cMD5::MD5Transform(unsigned int* buf, unsigned int* in) {
    unsigned int a = buf[0];
    unsigned int b = buf[1];
    unsigned int c = buf[2];
    unsigned int d = buf[3];

    Step<F1>(a, b, c, d, in[0] + 0xd76aa478, 7);
    Step<F1>(d, a, b, c, in[1] + 0xe8c7b756, 12);
    Step<F1>(c, d, a, b, in[2] + 0x242070db, 17);
    Step<F1>(b, c, d, a, in[3] + 0xc1bdceee, 22);
    Step<F1>(a, b, c, d, in[4] + 0xf57c0faf, 7);
    Step<F1>(d, a, b, c, in[5] + 0x4787c62a, 12);
    Step<F1>(c, d, a, b, in[6] + 0xa8304613, 17);
    Step<F1>(b, c, d, a, in[7] + 0xfd469501, 22);
    Step<F1>(a, b, c, d, in[8] + 0x698098d8, 7);
    Step<F1>(d, a, b, c, in[9] + 0x8b44f7af, 12);
    Step<F1>(c, d, a, b, in[10] + 0xffff5bb1, 17);
    Step<F1>(b, c, d, a, in[11] + 0x895cd7be, 22);
    Step<F1>(a, b, c, d, in[12] + 0x6b901122, 7);
    Step<F1>(d, a, b, c, in[13] + 0xfd987193, 12);
    Step<F1>(c, d, a, b, in[14] + 0xa679438e, 17);
    Step<F1>(b, c, d, a, in[15] + 0x49b40821, 22);

    Step<F2>(a, b, c, d, in[1] + 0xf61e2562, 5);
    Step<F2>(d, a, b, c, in[6] + 0xc040b340, 9);
    Step<F2>(c, d, a, b, in[11] + 0x265e5a51, 14);
    Step<F2>(b, c, d, a, in[0] + 0xe9b6c7aa, 20);
    Step<F2>(a, b, c, d, in[5] + 0xd62f105d, 5);
    Step<F2>(d, a, b, c, in[10] + 0x02441453, 9);
    Step<F2>(c, d, a, b, in[15] + 0xd8a1e681, 14);
    Step<F2>(b, c, d, a, in[4] + 0xe7d3fbc8, 20);
    Step<F2>(a, b, c, d, in[9] + 0x21e1cde6, 5);
    Step<F2>(d, a, b, c, in[14] + 0xc33707d6, 9);
    Step<F2>(c, d, a, b, in[3] + 0xf4d50d87, 14);
    Step<F2>(b, c, d, a, in[8] + 0x455a14ed, 20);
    Step<F2>(a, b, c, d, in[13] + 0xa9e3e905, 5);
    Step<F2>(d, a, b, c, in[2] + 0xfcefa3f8, 9);
    Step<F2>(c, d, a, b, in[7] + 0x676f02d9, 14);
    Step<F2>(b, c, d, a, in[12] + 0x8d2a4c8a, 20);

    Step<F3>(a, b, c, d, in[5] + 0xfffa3942, 4);
    Step<F3>(d, a, b, c, in[8] + 0x8771f681, 11);
    Step<F3>(c, d, a, b, in[11] + 0x6d9d6122, 16);
    Step<F3>(b, c, d, a, in[14] + 0xfde5380c, 23);
    Step<F3>(a, b, c, d, in[1] + 0xa4beea44, 4);
    Step<F3>(d, a, b, c, in[4] + 0x4bdecfa9, 11);
    Step<F3>(c, d, a, b, in[7] + 0xf6bb4b60, 16);
    Step<F3>(b, c, d, a, in[10] + 0xbebfbc70, 23);
    Step<F3>(a, b, c, d, in[13] + 0x289b7ec6, 4);
    Step<F3>(d, a, b, c, in[0] + 0xeaa127fa, 11);
    Step<F3>(c, d, a, b, in[3] + 0xd4ef3085, 16);
    Step<F3>(b, c, d, a, in[6] + 0x04881d05, 23);
    Step<F3>(a, b, c, d, in[9] + 0xd9d4d039, 4);
    Step<F3>(d, a, b, c, in[12] + 0xe6db99e5, 11);
    Step<F3>(c, d, a, b, in[15] + 0x1fa27cf8, 16);
    Step<F3>(b, c, d, a, in[2] + 0xc4ac5665, 23);

    Step<F4>(a, b, c, d, in[0] + 0xf4292244, 6);
    Step<F4>(d, a, b, c, in[7] + 0x432aff97, 10);
    Step<F4>(c, d, a, b, in[14] + 0xab9423a7, 15);
    Step<F4>(b, c, d, a, in[5] + 0xfc93a039, 21);
    Step<F4>(a, b, c, d, in[12] + 0x655b59c3, 6);
    Step<F4>(d, a, b, c, in[3] + 0x8f0ccc92, 10);
    Step<F4>(c, d, a, b, in[10] + 0xffeff47d, 15);
    Step<F4>(b, c, d, a, in[1] + 0x85845dd1, 21);
    Step<F4>(a, b, c, d, in[8] + 0x6fa87e4f, 6);
    Step<F4>(d, a, b, c, in[15] + 0xfe2ce6e0, 10);
    Step<F4>(c, d, a, b, in[6] + 0xa3014314, 15);
    Step<F4>(b, c, d, a, in[13] + 0x4e0811a1, 21);
    Step<F4>(a, b, c, d, in[4] + 0xf7537e82, 6);
    Step<F4>(d, a, b, c, in[11] + 0xbd3af235, 10);
    Step<F4>(c, d, a, b, in[2] + 0x2ad7d2bb, 15);
    Step<F4>(b, c, d, a, in[9] + 0xeb86d391, 21);

    buf[0] += a;
    buf[1] += b;
    buf[2] += c;
    buf[3] += d;
}
