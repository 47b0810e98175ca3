#pragma once

// Everything the library offers.
#include "qmx_buffer.h"
#include "qmx_call_frame.h"
#include "qmx_dbllist.h"
#include "qmx_detailed_log.h"
#include "qmx_flags.h"
#include "qmx_function_trace.h"
#include "qmx_log_entry.h"
#include "qmx_log_exception.h"
#include "qmx_log_record.h"
#include "qmx_log_settings.h"
#include "qmx_logging.h"
#include "qmx_logging_output_stubs.h"
#include "qmx_logging_output_text.h"
#include "qmx_logging_outputs.h"
#include "qmx_shared_exceptions.h"
#include "qmx_wchar_string.h"
