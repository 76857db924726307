// Inside the library only: what the C interface needs to know of the manager's reference count.
#pragma once

namespace Quorvex {
namespace IdentityServices {

// The number of successful Initialize calls not yet undone.
int IdServicesInitCount();

}  // namespace IdentityServices
}  // namespace Quorvex
