#pragma once

namespace zarured::ui {

// Sizes on screen are in points: a point is one pixel of a monitor at 96 dots per
// inch, and the window draws at its monitor's content scale, in pixels per point.
// The window rasters its text at these sizes times that scale, so that text stays
// crisp; within a frame, the scale is therefore the default (body) font's size in
// pixels divided by body_text_points.
inline constexpr float body_text_points = 16.0F;
inline constexpr float heading_text_points = 24.0F;

}  // namespace zarured::ui
