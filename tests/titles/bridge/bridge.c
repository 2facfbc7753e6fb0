/* The host-function region from guest code: a call to an address inside
 * it that names no host function (not a multiple of 16 from 0xf1000000)
 * is a fatal stop naming the address. */
#include "title.h"

int main(void) {
  void (*volatile target)(void) = (void (*)(void))0xf1000008u;
  target();
  return 99;
}
