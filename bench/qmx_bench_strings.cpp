// The wide string's search and concatenation against the same work done with std::wstring.
#include "qmx_bench.h"

#include "qmx.h"

#include <string>

namespace
{
volatile unsigned long g_ulSink = 0;

// 4096 characters drawn from eight letters, so that a search meets many near matches.
std::wstring makeText()
{
    std::wstring text;
    unsigned long ulSeed = 12345;
    while (text.size() < 4096)
    {
        ulSeed = ulSeed * 1103515245u + 12345u;
        text += L"abcdefgh"[(ulSeed >> 16) % 8];
    }
    return text;
}

// The start of the ulOccurrance-th occurrence, overlapping ones included.
std::size_t findForward(const std::wstring& text, const std::wstring& sub, unsigned long ulOccurrance)
{
    std::size_t pos = text.find(sub);
    while (--ulOccurrance > 0 && pos != std::wstring::npos)
    {
        pos = text.find(sub, pos + 1);
    }
    return pos;
}

std::size_t findBackward(const std::wstring& text, const std::wstring& sub, unsigned long ulOccurrance)
{
    std::size_t pos = text.rfind(sub);
    while (--ulOccurrance > 0 && pos != std::wstring::npos && pos > 0)
    {
        pos = text.rfind(sub, pos - 1);
    }
    return pos;
}

unsigned long countForward(const std::wstring& text, const std::wstring& sub)
{
    unsigned long ulCount = 0;
    for (std::size_t pos = text.find(sub); pos != std::wstring::npos; pos = text.find(sub, pos + 1))
    {
        ++ulCount;
    }
    return ulCount;
}

void printRatio(const char* szWhat, double dString, double dStd)
{
    std::printf("%s: %.2f us (std::wstring %.2f us, %.2fx)\n", szWhat, dString * 1e6, dStd * 1e6,
                dString / dStd);
}
}

void benchStrings()
{
    const std::wstring text = makeText();
    const std::wstring sub = L"ab";
    const CQMXWCharString qmxText(text.c_str());
    const CQMXWCharString qmxSub(sub.c_str());
    const unsigned long ulCount = qmxText.countOccurrences(qmxSub);
    const unsigned long ulMiddle = ulCount / 2;
    std::printf("strings: \"ab\" occurs %lu times in a 4096-character text\n", ulCount);

    const int kSearches = 20000;
    unsigned long ulPos = 0;
    printRatio("findOccurrence, middle occurrence from the start",
               secondsPerCall(kSearches, [&] {
                   qmxText.findOccurrence(qmxSub, ulMiddle, pmFromStart, ulPos);
                   g_ulSink = ulPos;
               }),
               secondsPerCall(kSearches, [&] {
                   g_ulSink = static_cast<unsigned long>(findForward(text, sub, ulMiddle));
               }));
    printRatio("findOccurrence, middle occurrence from the end",
               secondsPerCall(kSearches, [&] {
                   qmxText.findOccurrence(qmxSub, ulMiddle, pmFromEnd, ulPos);
                   g_ulSink = ulPos;
               }),
               secondsPerCall(kSearches, [&] {
                   g_ulSink = static_cast<unsigned long>(findBackward(text, sub, ulMiddle));
               }));
    printRatio("countOccurrences",
               secondsPerCall(kSearches, [&] { g_ulSink = qmxText.countOccurrences(qmxSub); }),
               secondsPerCall(kSearches, [&] { g_ulSink = countForward(text, sub); }));

    // 512 appends of an eight-character word, up to 4096 characters.
    const int kJoins = 200;
    const CQMXWCharString qmxWord(L"abcdefgh");
    const std::wstring word = L"abcdefgh";
    printRatio("512 concatenations with +=",
               secondsPerCall(kJoins, [&] {
                   CQMXWCharString joined;
                   for (int i = 0; i < 512; ++i)
                   {
                       joined += qmxWord;
                   }
                   g_ulSink = joined.getSize();
               }),
               secondsPerCall(kJoins, [&] {
                   std::wstring joined;
                   for (int i = 0; i < 512; ++i)
                   {
                       joined += word;
                   }
                   g_ulSink = static_cast<unsigned long>(joined.size());
               }));
}
