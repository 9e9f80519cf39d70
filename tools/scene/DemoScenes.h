// The scenes of the bundled demo beyond the two cubes, built in code for the scene tool:
//   BuildStageScene: the lit stage. A tiled floor, a smooth orb (one sub-mesh, for the mesh
//     wobbler), four pillars that cast shadows (their meshes carry the shadow flag), and a
//     ring around the orb drawn by the effect-file material "Halo" (halo.fx); two cameras
//     ("CamA" circling wide, "CamB" low and close), a warm key light and a cool rim light.
//     8 seconds long.
//   BuildSpinnerScene: the particles' scene: a dark floor and a turning cross of four arms
//     ("Spinner", one sub-mesh) whose tips carry the emitters, one camera "Cam" and one light.
//     4 seconds long.
//   BuildGyroScene: the second half's new subject: three nested steel rings turning about
//     their own tilted axes round a warm core, one camera "Cam" circling it and a warm and a
//     cool light, no floor. 8 seconds long.
//   WriteKnotRibbon: the ribbon path file knot.rbp: a trefoil knot drawn in 8 seconds (160
//     keys), growing from thin to thick, with its own camera circling it and two coloured
//     lights, in a material of the texture "ribbon.png".
// The effect file is loaded from the dispatcher by the name given (a path is kept out of the
// record), so the caller sets the dispatcher up to find it. Building places mesh instances,
// so the process Core must have a device. The caller owns the returned scene.
#pragma once

#include <string>

namespace vantor {
class Scene;
}  // namespace vantor

namespace demoscenes {

vantor::Scene* BuildStageScene(const std::string& CHaloEffect);
vantor::Scene* BuildSpinnerScene();
vantor::Scene* BuildGyroScene();
// Throws the file stream's or the records' CMVException when the file cannot be written.
void WriteKnotRibbon(const std::string& CPath);

}  // namespace demoscenes
