#pragma once

// Resource identifiers of the demo host's dialogs: IDD_DEMO gets a CZPKBanner at run time,
// IDD_DEMO_TEMPLATE holds the banner control of the window class "ZPKBanner".
#define IDD_DEMO 100
#define IDC_DEMO_LABEL 101
#define IDC_DEMO_NAME 102
#define IDD_DEMO_TEMPLATE 110
#define IDC_DEMO_BANNER 111
