// The pictures of the bundled demo, drawn in code and written as PNG files (stb_image_write)
// into a folder: the stage's textures (tiles.png, orb.png, pillar.png), the overlays' and
// the animation's pictures (see Pictures.cpp for the list and what each shows).
// WritePictures gives false, with a message on standard error, when a file cannot be written.
#pragma once

#include <string>
#include <vector>

namespace demopictures {

// The names WritePictures writes, in the order it writes them.
const std::vector<std::string>& PictureNames();

bool WritePictures(const std::string& CFolder);

}  // namespace demopictures
