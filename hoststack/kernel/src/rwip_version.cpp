// The host library's version and the commit it was built from.
#include "rwip.h"

#ifndef ZV_HOSTSTACK_COMMIT
#define ZV_HOSTSTACK_COMMIT "unknown"
#endif

extern "C" {

const char* rwip_get_version_str(void)
{
    return "1.0.0";
}

const char* rwip_get_commit_str(void)
{
    return ZV_HOSTSTACK_COMMIT;
}

}  // extern "C"
