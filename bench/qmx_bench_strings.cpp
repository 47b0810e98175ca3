// The wide string's search, concatenation and splitting against the same work done with
// std::wstring.
#include "qmx_bench.h"

#include "qmx.h"

#include <string>
#include <vector>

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

// ulTokens tokens of three and four letters in turn, separated by commas.
std::wstring makeTokens(unsigned long ulTokens)
{
    std::wstring text;
    for (unsigned long i = 0; i < ulTokens; ++i)
    {
        text += i % 2 == 0 ? L"abc" : L"defg";
        if (i + 1 < ulTokens)
        {
            text += L',';
        }
    }
    return text;
}

// The tokens between the commas, by a plain loop over the text.
std::vector<std::wstring> plainSplit(const std::wstring& text)
{
    std::vector<std::wstring> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == L',')
        {
            tokens.emplace_back(text, start, i - start);
            start = i + 1;
        }
    }
    return tokens;
}

void printRatio(const char* szWhat, const Measured& measured)
{
    std::printf("%s: %.2f us (std::wstring %.2f us, %.2fx)\n", szWhat, measured.dFigure * 1e6,
                measured.dFloor * 1e6, measured.ratio());
}

// The middle occurrence from the start and from the end, and the count.
void benchSearch(const char* szPattern, const std::wstring& text, const std::wstring& sub)
{
    const CQMXWCharString qmxText(text.c_str());
    const CQMXWCharString qmxSub(sub.c_str());
    const unsigned long ulCount = qmxText.countOccurrences(qmxSub);
    const unsigned long ulMiddle = (ulCount + 1) / 2;
    std::printf("strings: %s \"%ls\" occurs %lu times in a %u-character text\n", szPattern, sub.c_str(), ulCount,
                static_cast<unsigned>(text.size()));

    const int kSearches = 3000;
    unsigned long ulPos = 0;
    printRatio("  findOccurrence, middle occurrence from the start",
               measure(
                   kSearches,
                   [&] {
                       qmxText.findOccurrence(qmxSub, ulMiddle, pmFromStart, ulPos);
                       g_ulSink = ulPos;
                   },
                   [&] { g_ulSink = static_cast<unsigned long>(findForward(text, sub, ulMiddle)); }));
    printRatio("  findOccurrence, middle occurrence from the end",
               measure(
                   kSearches,
                   [&] {
                       qmxText.findOccurrence(qmxSub, ulMiddle, pmFromEnd, ulPos);
                       g_ulSink = ulPos;
                   },
                   [&] { g_ulSink = static_cast<unsigned long>(findBackward(text, sub, ulMiddle)); }));
    printRatio("  countOccurrences",
               measure(
                   kSearches, [&] { g_ulSink = qmxText.countOccurrences(qmxSub); },
                   [&] { g_ulSink = countForward(text, sub); }));
}

// split into a list against the same tokens taken by a plain loop into std::wstring, at
// two sizes: the work is one walk over the text, so the times grow with it.
void benchSplit(unsigned long ulTokens, int iCalls)
{
    const std::wstring text = makeTokens(ulTokens);
    const CQMXWCharString qmxText(text.c_str());
    const CQMXWCharString comma(L",");
    const CQMXFlags none(0);
    CQMXDblList<CQMXObjNode<CQMXWCharString>> list;
    const Measured measured = measure(
        iCalls,
        [&] {
            qmxText.split(list, comma, tmSeparated, none, none);
            g_ulSink = list.getCount();
        },
        [&] { g_ulSink = static_cast<unsigned long>(plainSplit(text).size()); });
    std::printf("split of %lu tokens from a %u-character text: %.2f ms (plain loop %.2f ms, %.2fx)\n",
                list.getCount(), static_cast<unsigned>(text.size()), measured.dFigure * 1e3, measured.dFloor * 1e3,
                measured.ratio());
}
}

void benchStrings()
{
    benchSplit(5001, 20);
    benchSplit(20001, 5);

    const std::wstring text = makeText();
    benchSearch("a frequent pattern", text, L"ab");
    // Once, in the middle.
    std::wstring rareText = text;
    rareText.replace(2048, 3, L"xyz");
    benchSearch("a rare pattern", rareText, L"xyz");

    // 512 appends of an eight-character word, up to 4096 characters.
    const int kJoins = 200;
    const CQMXWCharString qmxWord(L"abcdefgh");
    const std::wstring word = L"abcdefgh";
    printRatio("512 concatenations with +=",
               measure(kJoins, [&] {
                   CQMXWCharString joined;
                   for (int i = 0; i < 512; ++i)
                   {
                       joined += qmxWord;
                   }
                   g_ulSink = joined.getSize();
               },
               [&] {
                   std::wstring joined;
                   for (int i = 0; i < 512; ++i)
                   {
                       joined += word;
                   }
                   g_ulSink = static_cast<unsigned long>(joined.size());
               }));
}
