// raster.cpp -- a build without cairo: no PNG or PDF.
#include "raster.h"

#include <stdexcept>

namespace georender {

bool Cairo_Available() { return false; }
void Render_Cairo(const scene::Scene &, bool, std::FILE *, const std::string &) {
    throw std::runtime_error("this build of the tools does not draw PNG or PDF");
}

}  // namespace georender
