/* The port function table: the port layer's services and the image's event
   scheduler, named for the streamer core. */
#include "acore_dbgio.h"
#include "acore_event.h"
#include "aust_port.h"

extern "C" {

aust_port_func_tbl_t port_func_tbl_ptr = AUST_PORT_FUNC_TBL_INIT;

} // extern "C"
