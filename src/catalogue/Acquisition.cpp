#include "catalogue/Acquisition.h"

// Placeholder until the asynchronous client exists: no request is made.
void GetSysObjFormUrl(TLoginForm&) {}
