#pragma once

// Resource identifiers of the demo host's dialog.
#define IDD_DEMO 100
#define IDC_DEMO_LABEL 101
#define IDC_DEMO_NAME 102
