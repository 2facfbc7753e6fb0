/* Supervisor calls and handles; the case is chosen at build time:
 * CASE_CALLS     events, handles, process id, information, a break
 *                notification and bounded debug strings; logs each result
 * CASE_UNKNOWN   svc 0x7f
 * CASE_BREAK     Break(0) with a result code to show, two calls deep
 * CASE_CLOSE     150 CloseHandle calls (only the first 100 are traced)
 * CASE_FULL      handles until the table is full */
#include "title.h"

static void log_result(const char* what, uint64_t value) { title_log("%s 0x%llx", what, (unsigned long long)value); }

#if defined(CASE_BREAK)
/* Frame records all the way, so the break's call chain has frames to walk;
 * the empty asm after each call keeps it from becoming a tail call. */
#define WITH_FRAME __attribute__((noinline, optimize("no-omit-frame-pointer")))
WITH_FRAME void break_inner(void) {
  static const uint32_t code = 0x2a8c02; /* module 2, description 0x1460 */
  svc_break(0, (uint64_t)&code, sizeof code);
}
WITH_FRAME void break_outer(void) {
  break_inner();
  __asm__ volatile("");
}
#endif

int main(void) {
#if defined(CASE_CALLS)
  SvcResult event = svc_create_event();
  log_result("create event", event.x0);
  log_result("event handle", event.x1);
  log_result("event handle again", event.x2);
  SvcResult second = svc_create_event();
  SvcResult third = svc_create_event();
  log_result("next handles", (second.x1 << 32) | third.x1);
  log_result("reset unsignalled", svc_reset_signal((uint32_t)event.x1));
  log_result("clear unsignalled", svc_clear_event((uint32_t)event.x1));
  log_result("signal", svc_signal_event((uint32_t)event.x1));
  log_result("reset signalled", svc_reset_signal((uint32_t)event.x1));
  log_result("signal a thread", svc_signal_event(title_main_thread));
  log_result("close unknown", svc_close_handle(0x1234));
  SvcResult pid = svc_get_process_id();
  log_result("process id", pid.x1);
  SvcResult unsupported = svc_get_info(11, 0, 4);
  log_result("entropy sub-id 4", unsupported.x0);
  SvcResult entropy = svc_get_info(11, 0, 0);
  log_result("entropy", entropy.x1);
  log_result("image base", svc_get_info(12, 0, 0).x1);
  log_result("break notification", svc_break(0x80000000u, 0, 0));
  static const char shout[] = "line\nwith \x1b[31mcontrol\x7f bytes";
  log_result("debug string", svc_output_debug_string(shout, sizeof shout - 1));
  log_result("long debug string", svc_output_debug_string(shout, 1u << 30));
  return 0;
#elif defined(CASE_UNKNOWN)
  TITLE_SVC(0x7f, 0x11, 0x22, 0x33, 0x44, 0, 0);
#elif defined(CASE_BREAK)
  break_outer();
#elif defined(CASE_CLOSE)
  for (int i = 0; i < 150; ++i) svc_close_handle(0x30001);
  return 0;
#elif defined(CASE_FULL)
  for (;;) {
    SvcResult created = svc_create_event();
    if (created.x0 != 0) return 1;
  }
#endif
  return 99;
}
