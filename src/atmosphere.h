// What lies around the scene: the first Background as POV-Ray's background or a
// sky_sphere, and the first Fog as a POV-Ray fog.
#pragma once

// A new run: no Background or Fog met yet.
void reset_atmosphere();
// The background and the fog, after the camera: they need the camera's view.
void write_atmosphere();
