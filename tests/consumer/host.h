#pragma once

// The host's dialog resource.
#define IDD_HOST 100

// The dialog's caption, from a file of the host that does not include the banner's headers.
const char* hostCaption();
