/*
 * Checks STLUtils::TFunction, a callable that holds one of three targets: a plain function with a
 * user-data pointer, a member function with its object, or a function object. It also checks
 * STLUtils::ChangeType, which converts text to an address or a number and numbers back to text.
 * The TFunction cases cover empty callables, dispatch by kind, copies and an empty function
 * object. The ChangeType cases trace accepted and rejected inputs to their results.
 */
#include "STLUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

using IntCall = STLUtils::TFunction<int, int, struct Owner>;

// The third template argument of IntCall and the class the member kind calls through; the virtual
// Twice lets the test tell the override (times 20) from the base (times 2).
struct Owner {
    virtual ~Owner() {}
    virtual int Twice(const int& value) { return value * 2; }
    int calls = 0;
};

struct Derived : Owner {
    int Twice(const int& value) override { return value * 20; }
};

// Fits the plain-function kind: the argument plus the user-data pointer given at construction,
// read as an int, so 1 with an offset of 7 gives 8.
int AddUserData(const int& value, void* userData) {
    return value + *static_cast<int*>(userData);
}

TEST(TFunction, EmptyCallableAnswersTheDefaultAndCallsNothing) {
    IntCall empty;
    EXPECT_TRUE(empty.IsEmpty());
    // With no target, the call answers a value-initialised result: 0 for int, and false for bool
    // below.
    EXPECT_EQ(empty(5), 0);
    STLUtils::TFunction<bool, void*, Owner> condition;
    EXPECT_FALSE(condition(nullptr));
    STLUtils::TFunction<void, std::string, Owner> nothing;
    nothing("x");  // a void callable with no target is simply not called
    // A null plain function pointer is stored as no target, so the callable counts as empty.
    IntCall nullPlain(static_cast<IntCall::PlainFunction>(nullptr), nullptr);
    EXPECT_TRUE(nullPlain.IsEmpty());
}

TEST(TFunction, EachKindCallsItsTarget) {
    int offset = 7;
    IntCall plain(AddUserData, &offset);
    // GetKind reports 1 for a plain function, 2 for a member function and 3 for a function object.
    EXPECT_EQ(plain.GetKind(), 1);
    EXPECT_EQ(plain(1), 8);

    Derived object;
    IntCall member(&Owner::Twice, &object);
    EXPECT_EQ(member.GetKind(), 2);
    EXPECT_EQ(member(2), 40);  // the override of a virtual member function

    int captured = 3;
    IntCall lambda([&captured](const int& value) { return value * captured; });
    EXPECT_EQ(lambda.GetKind(), 3);
    EXPECT_EQ(lambda(4), 12);
}

TEST(TFunction, CopiesOwnTheirFunctionObjects) {
    auto copy = std::make_unique<IntCall>();
    {
        int base = 100;
        IntCall source([base](const int& value) { return base + value; });
        *copy = source;
        IntCall second(source);
        // Clearing this copy must leave both the source and the copy assigned above working.
        second.Clear();
        EXPECT_TRUE(second.IsEmpty());
        EXPECT_EQ(second(1), 0);
        EXPECT_EQ(source(1), 101);  // clearing one copy leaves the other
    }
    EXPECT_EQ((*copy)(2), 102);  // the source is gone, the copy still works
    IntCall assigned;
    assigned = *copy;
    // Self-assignment must keep the stored function object intact.
    assigned = assigned;
    EXPECT_EQ(assigned(3), 103);
}

TEST(TFunction, EmptyFunctionObjectRaisesBadFunctionCall) {
    // A std::function without a target still counts as kind 3 and not as empty, so calling it
    // throws instead of answering the default.
    IntCall holdsEmpty{std::function<int(const int&)>()};
    EXPECT_EQ(holdsEmpty.GetKind(), 3);
    EXPECT_THROW(holdsEmpty(1), std::bad_function_call);
}

TEST(ChangeType, TextToAddressReadsHexadecimal) {
    // Starts non-null so the failing conversions below show that they reset the address to
    // nullptr.
    void* address = reinterpret_cast<void*>(1);
    EXPECT_TRUE(STLUtils::ChangeType<std::string>(std::string("0x1a2b"), address));
    EXPECT_EQ(address, reinterpret_cast<void*>(0x1a2b));
    EXPECT_TRUE(STLUtils::ChangeType(std::string("0X1F"), address));
    EXPECT_EQ(address, reinterpret_cast<void*>(0x1f));
    EXPECT_TRUE(STLUtils::ChangeType(std::string("1f"), address));
    EXPECT_EQ(address, reinterpret_cast<void*>(0x1f));
    // Reading stops at the first non-hex character, so "12zz" still succeeds with 0x12.
    EXPECT_TRUE(STLUtils::ChangeType(std::string("12zz"), address));
    EXPECT_EQ(address, reinterpret_cast<void*>(0x12));
    EXPECT_FALSE(STLUtils::ChangeType(std::string(""), address));
    EXPECT_EQ(address, nullptr);
    address = reinterpret_cast<void*>(1);
    EXPECT_FALSE(STLUtils::ChangeType(std::string("zz"), address));
    EXPECT_EQ(address, nullptr);
}

TEST(ChangeType, NumbersFromAndToText) {
    int value = -1;
    // Leading white space is skipped and trailing non-digits are ignored; text with no leading
    // digits fails.
    EXPECT_TRUE(STLUtils::ChangeType(std::string(" 42abc"), value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(STLUtils::ChangeType(std::string("letters"), value));
    EXPECT_FALSE(STLUtils::ChangeType(std::string(""), value));
    EXPECT_FALSE(STLUtils::ChangeType(std::to_string(static_cast<long long>(INT_MAX) + 1), value));
    long long big = 0;
    EXPECT_TRUE(STLUtils::ChangeType(std::string("-9223372036854775808"), big));
    EXPECT_EQ(big, LLONG_MIN);
    unsigned long long version = 0;
    EXPECT_TRUE(STLUtils::ChangeType(std::string("18446744073709551615"), version));
    EXPECT_EQ(version, ULLONG_MAX);

    std::string text;
    EXPECT_TRUE(STLUtils::ChangeType(-123456789012LL, text));
    EXPECT_EQ(text, "-123456789012");
    EXPECT_TRUE(STLUtils::ChangeType(1234567, text));
    EXPECT_EQ(text, "1234567");  // no grouping
    EXPECT_TRUE(STLUtils::ChangeType(4000000000UL, text));
    EXPECT_EQ(text, "4000000000");
    // Floating-point values keep six significant digits and switch to exponent form when needed:
    // 1234567.0 gives 1.23457e+06.
    EXPECT_TRUE(STLUtils::ChangeType(2.7182818, text));
    EXPECT_EQ(text, "2.71828");
    EXPECT_TRUE(STLUtils::ChangeType(0.5, text));
    EXPECT_EQ(text, "0.5");
    EXPECT_TRUE(STLUtils::ChangeType(1234567.0, text));
    EXPECT_EQ(text, "1.23457e+06");
}

}  // namespace
