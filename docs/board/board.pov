// Two converted part models on a circuit board. The parts were converted with
//   quarzel -d Dip8 DIP-8_W7.62mm.wrl dip8.inc
//   quarzel -d Cap CP_Radial_D8.0mm_P3.50mm.wrl cap.inc
// (make.sh does it). The models, like every converted scene, keep VRML's right-handed
// coordinates, so this scene's camera turns POV-Ray's x axis around as quarzel's own
// cameras do. Their units are those of the models: a tenth of an inch, with z up.
#version 3.7;
global_settings { assumed_gamma 2.2 }

#declare Dip8_NO_SCENE = 1;
#include "dip8.inc"
#declare Cap_NO_SCENE = 1;
#include "cap.inc"

camera {
  location <2, -17, 13>
  look_at <3.6, -1.3, 0.8>
  sky <0, 0, 1>
  right -x*image_width/image_height
  angle 38
}
light_source { <-10, -25, 40> rgb 1 area_light <4,0,0>, <0,4,0>, 4, 4 adaptive 1 jitter }
light_source { <-15, -5, 12> rgb 0.4 shadowless }
background { rgb <0.85, 0.88, 0.92> }

// The board: 1.6 mm of green glass-epoxy, its top at z = 0, with copper pads.
box { <-2, -5, -0.063>, <9, 2.5, 0> pigment { rgb <0.05, 0.32, 0.12> }
      finish { specular 0.3 roughness 0.02 } }
#macro Pad(X, Y)
  cylinder { <X, Y, 0>, <X, Y, 0.002>, 0.07 pigment { rgb <0.85, 0.7, 0.35> }
             finish { metallic specular 0.6 } }
#end
#for (I, 0, 3)
  Pad(I, 0) Pad(I, -3)
#end
Pad(6, -1.5) Pad(6 + 3.5 / 2.54, -1.5)

object { Dip8 rotate 90 * z translate <0, -3, 0> }
object { Cap translate <6, -1.5, 0> }
