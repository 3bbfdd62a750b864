// fonts_none.cpp -- a build without cairo: estimated text widths only.
#include "fonts.h"

namespace fonts {

const scene::Metrics *Cairo_Metrics() { return nullptr; }

}  // namespace fonts
