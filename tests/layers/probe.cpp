// Includes the one header that its build target names. A layer's probe compiles with that
// layer's include flags: a header of the layer itself must be found, one of a higher layer
// must not.
#include TARP_PROBE_HEADER
