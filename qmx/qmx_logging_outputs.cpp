/*
 * Passes a record to the outputs whose bits are set in the mask, one after another in a fixed
 * order.
 */
#include "qmx_logging_outputs.h"

#include "qmx_logging.h"
#include "qmx_logging_output_stubs.h"
#include "qmx_logging_output_text.h"

// One output's failure doesn't stop the next. The result is that of the last output selected, and
// false when none is.
bool CQMXLoggingOutputs::output(unsigned short usOutputs, CQMXLogRecord& record)
{
    bool bResult = false;
    if (usOutputs & OutputText)
    {
        bResult = CQMXLoggingOutputText().output(record);
    }
    if (usOutputs & OutputXML)
    {
        bResult = CQMXLoggingOutputXML().output(record);
    }
    if (usOutputs & OutputHTML)
    {
        bResult = CQMXLoggingOutputXML().output(record);
    }
    if (usOutputs & OutputServer)
    {
        bResult = CQMXLoggingOutputServer().output(record);
    }
    if (usOutputs & OutputUnknown)
    {
        bResult = CQMXLoggingOutputUnknown().output(record);
    }
    return bResult;
}
