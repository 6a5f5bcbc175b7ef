// The one instance of the viewer's process-wide state.
#include "viewer_state.h"

thread_local viewer_state pv;
