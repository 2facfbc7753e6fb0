/* The differential test's title: its first nvnBootstrapLoader call is where
 * the layer runs the test (RT_NVN_DIFFTEST), which ends the process. Without
 * the variable the title logs the answer and exits. */
#include "nvn.h"
#include "title.h"

int main(void) {
    PFNNVNBOOTSTRAPLOADERPROC volatile loader = nvnBootstrapLoader;
    title_log("nvn_difftest: nvnDeviceGetProcAddress %s", loader("nvnDeviceGetProcAddress") != NULL ? "found" : "missing");
    return 0;
}
