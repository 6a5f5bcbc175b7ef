// The sky: what rays that leave the scene see, a background colour or a latitude-longitude environment
// picture.
#pragma once

#include "texture.h"
#include "vec3.h"

namespace krender {

struct sky {
  vec3 background;                     // seen where there is no environment picture
  const texture *environment = nullptr;
  bool filter = true;                  // environment averaged over the ray's cone

  // The colour seen in the direction of the ray.
  vec3 seen(const ray &r) const;
};

// Where a direction falls in a latitude-longitude picture: the centre looks along -z (where an unturned
// camera looks), u grows towards +x, v = 1 is straight up (+y) and v = 0 straight down.
void environment_uv(vec3 direction, double &u, double &v);

}  // namespace krender
