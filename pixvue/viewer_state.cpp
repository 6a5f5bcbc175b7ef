// The one instance of the viewer's process-wide state.
#include "viewer_state.h"

viewer_state pv;
