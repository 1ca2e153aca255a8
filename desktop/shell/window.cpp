/*
 * Places a window so its bottom-right corner sits margin pixels inside the work area.
 */
#include "window.hpp"

namespace varkolin::desktop {

Point bottom_right_corner(const Rect& work_area, int width, int height, int margin) {
    return Point{work_area.x + work_area.width - width - margin, work_area.y + work_area.height - height - margin};
}

}  // namespace varkolin::desktop
