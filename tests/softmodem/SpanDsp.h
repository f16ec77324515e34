#pragma once
// spandsp with its state structures visible: the harness looks at the modem's buffers to pace time
// and to apply back-pressure exactly where the modem's own buffer would overflow.
#include <spandsp.h>
#include <spandsp/expose.h>
