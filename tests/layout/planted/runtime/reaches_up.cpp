// A runtime source that reaches up into run control: the layering check must refuse it.
#include "runner/run/run.hpp"
#include "runtime/capture.hpp"
