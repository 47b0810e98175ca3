#pragma once

#include "qmx_function_trace.h"
#include "qmx_shared_exceptions.h"

#include <optional>
#include <type_traits>

#define QMX_WIDEN_(text) L##text
#define QMX_WIDEN(text) QMX_WIDEN_(text)
// The source file of a record: the file's name as a wide literal.
#define QMX_WFILE QMX_WIDEN(__FILE_NAME__)
// The source position of a record: file and line, as record constructors take them.
#define QMX_HERE QMX_WFILE, static_cast<unsigned long>(__LINE__)

// Where a method runs: its class and method names and its source position.
struct CQMXCallSite
{
    const wchar_t* szClassName;
    const wchar_t* szMethodName;
    const wchar_t* szSourceFile;
    unsigned long ulLine;
};

// The site of a method named by literals: a constant, so that a call that is not traced
// spends nothing on building it.
#define QMX_SITE(szClassName, szMethodName)                                                   \
    ([]() -> const CQMXCallSite& {                                                            \
        static constexpr CQMXCallSite s_site{ szClassName, szMethodName, QMX_HERE };           \
        return s_site;                                                                        \
    }())

// The call frame every method of the library runs in:
//
//     bool CQMXFlags::hasFlags(unsigned long ulFlags) const
//     {
//         return qmx::traced(QMX_SITE(L"CQMXFlags", L"hasFlags"), false, [&] {
//             return (m_ulFlags & ulFlags) == ulFlags;
//         });
//     }
//
// The body runs inside the frame's catch clauses: a record thrown by value is written
// unless it already was, anything else is logged as "An unhandled exception occurred",
// and the method returns its failure result. A traced frame writes ENTRY and EXIT
// records; the EXIT record carries the outcome: the result itself for bool methods,
// otherwise whether the result differs from the failure result, and the text of a
// CQMXTraceNote when the body takes one (see below).
namespace qmx
{
enum FrameKind : unsigned
{
    Guarded = 0,        // catch clauses only
    Traced = 1,         // traced while "DynamicLogging" turned tracing on for the process
    ProductTraced = 2,  // traced whenever "Logging" is on (the product's own classes)
    Comparison = 4,     // the outcome is a LogicalResult (comparison operators)
    UsesErrno = 8,      // an unknown failure reports errno instead of the last error
    CatchAllOnly = 16,  // one catch-all: every failure, records included, is followed by
                        // an "An unhandled exception occurred" record
};

// Logs the exception being handled; call it first thing in a catch-all clause.
void logCaughtException(const CQMXCallSite& site, unsigned uKind) noexcept;

// Creates the frame's trace when the method is to be traced.
void openTrace(std::optional<CQMXFunctionTrace>& trace, const CQMXCallSite& site, bool bProduct);

// A result that carries its own outcome, for methods whose outcome is not whether the
// result differs from the failure result (a partly built path, a default position).
template <typename Value>
struct CQMXOutcome
{
    Value value;
    bool bPassed;
};

template <typename Value>
bool succeeded(const CQMXOutcome<Value>& result, const CQMXOutcome<Value>&)
{
    return result.bPassed;
}

template <typename Result>
bool succeeded(const Result& result, const Result& failure)
{
    if constexpr (std::is_same_v<Result, bool>)
    {
        return result;
    }
    else
    {
        return !(result == failure);
    }
}

// What a body that takes one may add to its EXIT record: a text that says what the call
// found (the file a module was loaded from). Without a trace it keeps nothing.
class CQMXTraceNote
{
public:
    explicit CQMXTraceNote(CQMXFunctionTrace* pTrace) : m_pTrace(pTrace) {}
    void set(const wchar_t* szText) const
    {
        if (m_pTrace)
        {
            m_pTrace->setMessage(szText);
        }
    }

private:
    CQMXFunctionTrace* m_pTrace;
};

// Runs the body inside the frame's catch clauses; a body that takes a CQMXTraceNote gets
// one for the call's trace. The body's result is returned from inside the try block:
// GCC 12 at -O1 and above miscompiles "result = body();" for an aggregate result when
// the body throws (the variable then holds what the body would have returned after the
// throw).
template <unsigned Kind, typename Result, typename Body>
Result runBody(const CQMXCallSite& site, const Result& failure, Body& body, CQMXFunctionTrace* pTrace)
{
    try
    {
        if constexpr (std::is_invocable_v<Body&, const CQMXTraceNote&>)
        {
            return body(CQMXTraceNote(pTrace));
        }
        else
        {
            return body();
        }
    }
    catch (...)
    {
        logCaughtException(site, Kind);
    }
    return failure;
}

// The frame of a call that may be traced: kept out of line so that the untraced path
// stays small.
template <unsigned Kind, typename Result, typename Body>
[[gnu::noinline]] Result tracedFrame(const CQMXCallSite& site, const Result& failure, Body& body)
{
    std::optional<CQMXFunctionTrace> trace;
    openTrace(trace, site, (Kind & ProductTraced) != 0);
    Result result = runBody<Kind>(site, failure, body, trace ? &*trace : nullptr);
    if (trace)
    {
        trace->setResult(succeeded(result, failure), (Kind & Comparison) ? LogicalResult : PassFail);
    }
    return result;
}

template <unsigned Kind, typename Result, typename Body>
Result frame(const CQMXCallSite& site, Result failure, Body&& body)
{
    if constexpr ((Kind & ProductTraced) != 0)
    {
        return tracedFrame<Kind>(site, failure, body);
    }
    else if constexpr ((Kind & Traced) != 0)
    {
        // With tracing off, the common case, the frame costs one load and a branch.
        if (__builtin_expect(CQMXLogSettings::s_dynamicLoggingState.load(std::memory_order_relaxed) !=
                                 CQMXLogSettings::Off,
                             0))
        {
            return tracedFrame<Kind>(site, failure, body);
        }
    }
    return runBody<Kind>(site, failure, body, nullptr);
}

// A body without a result: the outcome is whether it completed.
template <unsigned Kind, typename Body>
bool frame(const CQMXCallSite& site, Body&& body)
{
    return frame<Kind>(site, false, [&](const CQMXTraceNote& note) {
        if constexpr (std::is_invocable_v<Body&, const CQMXTraceNote&>)
        {
            body(note);
        }
        else
        {
            body();
        }
        return true;
    });
}

template <typename... Args>
auto traced(const CQMXCallSite& site, Args&&... args)
{
    return frame<Traced>(site, std::forward<Args>(args)...);
}

template <typename... Args>
auto guarded(const CQMXCallSite& site, Args&&... args)
{
    return frame<Guarded>(site, std::forward<Args>(args)...);
}

template <typename... Args>
auto compared(const CQMXCallSite& site, Args&&... args)
{
    return frame<Traced | Comparison>(site, std::forward<Args>(args)...);
}
}
