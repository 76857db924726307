// MD5 digests (RFC 1321) of memory buffers, texts and files.
#pragma once

#include <string>

// Progress of a file digest. ReportProgress answering non-zero stops the running digest.
class MD5Callback {
public:
    virtual ~MD5Callback() {}
    virtual int ReportProgress() = 0;
    virtual void SetTotal(unsigned long long total) {
        mTotal = total;
        mCurrent = 0;
        ReportProgress();
    }
    void UpdateCurrent(unsigned long long bytes) { Advance(bytes); }

    unsigned long long GetTotal() const { return mTotal; }
    unsigned long long GetCurrent() const { return mCurrent; }

protected:
    friend class cMD5;
    // Adds bytes to the current count (never beyond the total) and answers ReportProgress.
    int Advance(unsigned long long bytes) {
        const unsigned long long next = mCurrent + bytes;
        mCurrent = next < mTotal ? next : mTotal;
        return ReportProgress();
    }

    unsigned long long mTotal = 0;
    unsigned long long mCurrent = 0;
};

class cMD5 {
public:
    explicit cMD5(MD5Callback* callback = nullptr);
    virtual ~cMD5();
    cMD5(const cMD5&) = delete;
    cMD5& operator=(const cMD5&) = delete;

    void MD5Init();
    void MD5Update(unsigned char* buffer, unsigned length);
    // Writes the 16-byte digest, then wipes the state: a new digest needs MD5Init.
    void MD5Final(unsigned char* digest);
    // MD5Final as 32 lower-case hexadecimal digits.
    std::string MD5FinalToString();

    // A fresh digest of the text's bytes up to its zero byte.
    std::string CalcMD5FromString(const char* text);
    // Hashes a file in 16 MiB pieces. With final, a fresh digest is made and returned as text;
    // without, the file continues the running digest and the empty text is returned. A file that
    // cannot be opened gives the empty text and leaves the digest as it was.
    std::string CalcMD5FromFile(const char* fileName, bool final);

    static void MD5Transform(unsigned int* state, unsigned int* block);
    static void byteReverse(unsigned char* buffer, unsigned words);

private:
    unsigned char* mReadBuffer = nullptr;
    unsigned int mState[4];
    unsigned int mBits[2];
    unsigned char mBlock[64];
    MD5Callback* mCallback;
};
