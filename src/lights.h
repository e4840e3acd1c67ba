// The scene's lights: DirectionalLight, PointLight and SpotLight as POV-Ray light
// sources, the ambient light they give, and the headlight's switch in NavigationInfo.
//
// PointLights, SpotLights and the DirectionalLights at the top level light the whole
// scene: they are kept until the end of the scene's union (write_scene_lights). A
// DirectionalLight inside a grouping node lights only that node's descendants: the
// grouping node's objects and the lights in force there make a light_group, which
// global_lights on lets the scene's lights reach too.
#pragma once

#include <array>
#include <vector>

struct SFNode;

// Every grouping node writes the children it draws between these two calls, `nodes`
// being those children. A DirectionalLight among them is written here, at the head of a
// light_group that holds the children's objects; its own visit then writes nothing.
void open_light_scope(SFNode* const* nodes, int count);
void close_light_scope();

// The lights of a new run: none yet, no NavigationInfo met.
void reset_lights();
// The lights that light the whole scene, inside the union of every object.
void write_scene_lights();
bool has_scene_lights();
// Whether the headlight is written: the first NavigationInfo decides, unless -h was given.
bool headlight_wanted();
// The scene's ambient light: the sum of colour x ambientIntensity of the lights that
// light the whole scene, and of the DirectionalLights in force where that is largest.
void write_ambient_light();

// The places of the PointLights and SpotLights that are on, which the shapes around them
// do not block: a Shape whose box holds one casts no shadows (a lamp's bulb, a light's
// marker).
void set_light_locations(std::vector<std::array<double, 3>> places);
bool has_light_locations();
// Whether the box from lo to hi holds one of those places.
bool holds_light(const double* lo, const double* hi);
