// The library is built with hidden visibility; only what carries this mark is
// exported.
#pragma once

#define VKDB7_API __attribute__((visibility("default")))
