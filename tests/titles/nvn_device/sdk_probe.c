/* The stand-in SDK's answers as a Linux AArch64 program (run under
 * qemu-aarch64): the reference values of the nvn_device title. */
#include <stdio.h>

#include "nvn.h"

typedef void (*GetInteger)(const NVNdevice*, int, int*);
typedef uint64_t (*GetTextureHandle)(const NVNdevice*, int, int);

int main(void) {
  PFNNVNDEVICEGETPROCADDRESSPROC get_proc = (PFNNVNDEVICEGETPROCADDRESSPROC)nvnBootstrapLoader("nvnDeviceGetProcAddress");
  GetInteger get_integer = (GetInteger)get_proc(NULL, "nvnDeviceGetInteger");
  GetTextureHandle texture_handle = (GetTextureHandle)get_proc(NULL, "nvnDeviceGetTextureHandle");
  int value = 0;
  get_integer(NULL, 1, &value);
  printf("integer 1 = %d\n", value);
  printf("texture handle (7, 3) 0x%llx\n", (unsigned long long)texture_handle(NULL, 7, 3));
  return 0;
}
