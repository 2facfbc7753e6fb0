/* Computed gotos: label addresses stored in static tables (relocated data
   words) and taken in code, jumped to through a register. */

static int by_table(int i) {
  static void *const labels[] = {&&two, &&three, &&five};
  goto *labels[i];
two:
  return 2;
three:
  return 3;
five:
  return 5;
}

/* Runs a small program of label offsets from one base label, as an
   interpreter's threaded dispatch does. */
static int threaded(const short *program, char *out) {
  static void *const ops[] = {&&put_x, &&put_y, &&stop};
  static short offsets[3];
  void *base = &&put_x;
  if (!program) {
    for (int i = 0; i < 3; ++i) offsets[i] = (short)((char *)ops[i] - (char *)base);
    return 0;
  }
  goto *((char *)base + offsets[*program++]);
put_x:
  *out++ = 'x';
  goto *((char *)base + offsets[*program++]);
put_y:
  *out++ = 'y';
  goto *((char *)base + offsets[*program++]);
stop:
  *out = 0;
  return 1;
}

int module_main(void) {
  if (by_table(0) != 2 || by_table(1) != 3 || by_table(2) != 5) return 1;
  static const short program[] = {0, 1, 0, 1, 1, 2};
  char text[8];
  threaded(0, text);
  if (!threaded(program, text)) return 2;
  const char *expected = "xyxyy";
  for (int i = 0; i < 6; ++i)
    if (text[i] != expected[i]) return 3;
  return 0;
}
