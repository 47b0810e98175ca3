/*
 * Checks which messages the log exception and warning classes build and when these reach the log.
 * Constructing an object is the whole operation: the result is then looked at in the object's
 * record or as a line of the log. CZPKSampleException stands for a class outside the library, so
 * that the formatter it calls is held to the same length limit as the library's own messages.
 */
#include "qmx_test_log_file.h"

#include "qmx.h"

namespace
{
std::wstring prefix(const wchar_t* szType)
{
    return L"<" + std::wstring(szType) + L"> <" + testModuleName() + L"> ";
}

// A product class: formats with the bounded formatter.
class CZPKSampleException : public CQMXLogException1
{
public:
    CZPKSampleException(const wchar_t* szText)
        : CQMXLogException1(L"Sample ( %s )", 0, ErrorCode, L"CZPKSample", L"load", L"zpk.cpp", 3,
                            OutputText, false)
    {
        // A null text becomes Unknown. The formatting comes before honourWriteNow, so that the
        // message is complete by the time writing is decided.
        formatMessageBounded(orUnknown(szText));
        honourWriteNow(true);
    }
};
}

using SharedExceptionsTest = LoggingTest;

TEST_F(SharedExceptionsTest, EachClassWritesItsMessageAndResult)
{
    // Each object is a temporary that is gone at the end of its statement, so its line must be in
    // the log without any further call. The source line numbers passed in tell the records apart.
    CQMXBadArgException(L"ulOccurrance", L"value must be greater than 0", L"s.cpp", 1, 1, true, false);
    CQMXBadArgException(nullptr, L"value must be greater than 0", L"s.cpp", 2, 1, true, false);
    CQMXIndexOutOfBoundsException(L"s.cpp", 3, 1, true, false);
    CQMXMemAllocException(L"m_pBuffer", L"s.cpp", 4, 1, true, false);
    CQMXMemAllocException(nullptr, L"s.cpp", 5, 1, true, false);
    CQMXUnhandledExceptionException(0, L"s.cpp", 6, 1, true, false);
    CMemDestroyFailWarning(L"pTempCursor", L"s.cpp", 7, 1, true, false);
    CCloseHandleWarning(L"hFile", 6, L"s.cpp", 8, 1, true);
    CQMXLogWarning(L"careful");
    CQMXLogException1(L"logged", L"s.cpp", 9);
    const std::wstring bad = prefix(L"EXCEPTION_BAD");
    const std::wstring warning = prefix(L"WARNING");
    EXPECT_EQ((std::vector<std::wstring>{
                  bad + L"\"A bad argument was provided ( ulOccurrance ). value must be greater than 0\" <s.cpp, 1> ",
                  bad + L"\"A bad argument was provided ( Unknown ). value must be greater than 0\" <s.cpp, 2> ",
                  bad + L"\"Index out of array bounds\" <s.cpp, 3> ",
                  bad + L"\"Unable to allocate memory ( m_pBuffer )\" <s.cpp, 4> ",
                  bad + L"\"Unable to allocate memory ( Unknown )\" <s.cpp, 5> ",
                  bad + L"\"An unhandled exception occurred\" <s.cpp, 6> ",
                  warning + L"\"Unable to free memory ( pTempCursor )\" <s.cpp, 7> ",
                  warning + L"\"Unable to free memory ( hFile )\" <Error: 0x00000006> <s.cpp, 8> ",
                  warning + L"\"careful\" ",
                  bad + L"\"logged\" <s.cpp, 9> ",
              }),
              logLines());
}

TEST_F(SharedExceptionsTest, DebugNotesFollowTheDetailMask)
{
    // Debug notes are off until the mask has 0x0020, and one made before that is not kept for
    // later.
    CQMXLogDebug(L"hidden");
    enableDetail(0x0020);
    CQMXLogDebug(L"note");
    EXPECT_EQ((std::vector<std::wstring>{ prefix(L"DEBUG") + L"\"note\" " }), logLines());
}

TEST_F(SharedExceptionsTest, CopyAndInitFailuresAreNotWrittenAtConstruction)
{
    // Both objects are still alive when the log is looked at, so the result speaks of construction
    // alone.
    CQMXMemoryCopyException copy(0, L"s.cpp", 1, false);
    CQMXBufferInitException init(L"s.cpp", 2, false);
    EXPECT_FALSE(copy.written());
    EXPECT_FALSE(init.written());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SharedExceptionsTest, MessagesAreCutAt1023Characters)
{
    // The text in front of the description takes 35 characters, so 988 of the 2000 fit. In the
    // product message 9 stand in front, 1014 fit, and the closing bracket is cut off with the
    // rest.
    const std::wstring description(2000, L'd');
    CQMXBadArgException longArgument(L"a", description.c_str(), L"s.cpp", 1, 1, false, false);
    const std::wstring message = longArgument.record().message();
    EXPECT_EQ(1023u, message.size());
    EXPECT_EQ(0u, message.find(L"A bad argument was provided ( a ). ddd"));

    CZPKSampleException product(description.c_str());
    EXPECT_EQ(1023u, wcslen(product.record().message()));
    EXPECT_EQ(0u, std::wstring(product.record().message()).find(L"Sample ( ddd"));
    CZPKSampleException unknown(nullptr);
    EXPECT_STREQ(L"Sample ( Unknown )", unknown.record().message());
}

// Both formatters: the 1,023rd unit would be the first half of a pair.
TEST_F(SharedExceptionsTest, MessagesAreCutBetweenCharacters)
{
    const std::wstring emoji = emojiText(600);
    // The name ab makes the room left odd: 36 units stand in front, 987 remain, and 493 pairs fill
    // 986 of them, which gives 1022. The x does the same for the product message: 10 in front,
    // 1013 left, 506 pairs.
    const CQMXBadArgException library(L"ab", emoji.c_str(), L"s.cpp", 1, 1, false, false);
    const CZPKSampleException product((L"x" + emoji).c_str());
    for (const std::wstring message : { library.record().message(), product.record().message() })
    {
        EXPECT_EQ(1022u, message.size());
        EXPECT_TRUE(isWellFormedUtf16(message));
    }
    EXPECT_EQ(0u, std::wstring(library.record().message()).find(L"A bad argument was provided ( ab ). \xD83D\xDE00"));
    EXPECT_EQ(0u, std::wstring(product.record().message()).find(L"Sample ( x\xD83D\xDE00"));
}
