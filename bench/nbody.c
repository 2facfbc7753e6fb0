/* Floating point: the n-body simulation of five planets (double
   precision, with square roots), a number of time steps. */
#include <string.h>

#include "bench.h"

#define PI 3.141592653589793
/* With a mass of 4 * PI^2 for the central body, distances in astronomical units and time in years,
   the gravitational constant is 1 and so appears in neither advance nor energy. */
#define SOLAR_MASS (4 * PI * PI)
#define DAYS_PER_YEAR 365.24

struct body {
  double x, y, z, vx, vy, vz, mass;
};

/* Body 0 is the central mass; main sets its velocity. The others' velocities are given per day and
   scaled to per year. */
static struct body bodies[5] = {
    {0, 0, 0, 0, 0, 0, SOLAR_MASS},
    {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03 * DAYS_PER_YEAR, 7.69901118419740425e-03 * DAYS_PER_YEAR,
     -6.90460016972063023e-05 * DAYS_PER_YEAR, 9.54791938424326609e-04 * SOLAR_MASS},
    {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03 * DAYS_PER_YEAR, 4.99852801234917238e-03 * DAYS_PER_YEAR,
     2.30417297573763929e-05 * DAYS_PER_YEAR, 2.85885980666130812e-04 * SOLAR_MASS},
    {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03 * DAYS_PER_YEAR, 2.37847173959480950e-03 * DAYS_PER_YEAR,
     -2.96589568540237556e-05 * DAYS_PER_YEAR, 4.36624404335156298e-05 * SOLAR_MASS},
    {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03 * DAYS_PER_YEAR, 1.62824170038242295e-03 * DAYS_PER_YEAR,
     -9.51592254519715870e-05 * DAYS_PER_YEAR, 5.15138902046611451e-05 * SOLAR_MASS},
};

/* Updates all velocities from the old positions, then moves every body with its new velocity.
   Moving bodies inside the pair loop would change the distances that later pairs see. */
static void advance(struct body* b, int count, double dt) {
  for (int i = 0; i < count; i++)
    for (int j = i + 1; j < count; j++) {
      double dx = b[i].x - b[j].x, dy = b[i].y - b[j].y, dz = b[i].z - b[j].z;
      double d2 = dx * dx + dy * dy + dz * dz;
      /* d2 * sqrt(d2) is the distance cubed; multiplied by dx it leaves an inverse-square pull
         along x. Two bodies at the same point would divide by zero. */
      double magnitude = dt / (d2 * __builtin_sqrt(d2));
      b[i].vx -= dx * b[j].mass * magnitude;
      b[i].vy -= dy * b[j].mass * magnitude;
      b[i].vz -= dz * b[j].mass * magnitude;
      /* The opposite sign, with the other body's mass, keeps the total momentum constant up to
         rounding. */
      b[j].vx += dx * b[i].mass * magnitude;
      b[j].vy += dy * b[i].mass * magnitude;
      b[j].vz += dz * b[i].mass * magnitude;
    }
  for (int i = 0; i < count; i++) {
    b[i].x += dt * b[i].vx;
    b[i].y += dt * b[i].vy;
    b[i].z += dt * b[i].vz;
  }
}

static double energy(const struct body* b, int count) {
  double e = 0;
  for (int i = 0; i < count; i++) {
    e += 0.5 * b[i].mass * (b[i].vx * b[i].vx + b[i].vy * b[i].vy + b[i].vz * b[i].vz);
    /* Starting at i + 1 counts each pair's potential energy once. */
    for (int j = i + 1; j < count; j++) {
      double dx = b[i].x - b[j].x, dy = b[i].y - b[j].y, dz = b[i].z - b[j].z;
      e -= b[i].mass * b[j].mass / __builtin_sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  return e;
}

/* Shows the exact representation, so a difference in the last bit is visible in the output. */
static uint64_t bits(double d) {
  uint64_t u;
  memcpy(&u, &d, 8);
  return u;
}

int main(int argc, char** argv) {
  long steps = bench_size(argc, argv, 5000000, 1L << 40);
  double px = 0, py = 0, pz = 0;
  for (int i = 0; i < 5; i++) {
    px += bodies[i].vx * bodies[i].mass;
    py += bodies[i].vy * bodies[i].mass;
    pz += bodies[i].vz * bodies[i].mass;
  }
  /* Gives body 0 the momentum that cancels the others', so the centre of mass does not drift. Its
     own velocity is still zero during the sum above, and this must precede the first energy call. */
  bodies[0].vx = -px / SOLAR_MASS;
  bodies[0].vy = -py / SOLAR_MASS;
  bodies[0].vz = -pz / SOLAR_MASS;
  uint64_t before = bits(energy(bodies, 5));
  /* A step is 0.01 year, so the default 5000000 steps cover 50000 years. */
  for (long s = 0; s < steps; s++) advance(bodies, 5, 0.01);
  /* Energy as bits, and to nine decimals as a check a reader can follow. */
  double after = energy(bodies, 5);
  /* The cast truncates toward zero: -0.1690751638 would print as -169075163. */
  long long nano = (long long)(after * 1e9);
  printf("nbody %ld %016llx %016llx %lld\n", steps, (unsigned long long)before, (unsigned long long)bits(after), nano);
  return 0;
}
