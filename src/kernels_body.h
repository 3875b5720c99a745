// The body of the product kernels, compiled once for each vector unit by
// kernels.cpp: included inside a namespace that defines Lanes (the vector
// operations of that unit) and with ORV_TARGET set to its target attribute.
// No include guard: it is meant to be included once per unit.
//
// Lanes provides, for a broadcast value B and accumulators of 8, 4 and 2
// sums (V8, V4, V2): bcast, zero8/4/2, madd8/4/2 (acc + v * q[0 .. w-1], the
// product rounded before the sum), sqd8/4/2 (acc + (v - t)^2 lane by lane),
// store8/4/2, and kGroup (wide panels formed in one sweep) and kRows (rows
// formed at once by dense_panels_rows).

// G panels of eight centres (wide, 8 p cells apart) and, when N is 2 or 4,
// the narrow last panel of N centres, in one sweep over the coordinates of
// the dense row x: enough independent sums to keep the adders busy.
template <int G, int N>
ORV_TARGET void dense_group(const double *x, int p, const double *wide, const double *narrow,
                            double *out) {
  typename Lanes::V8 a[G > 0 ? G : 1];
  typename Lanes::V4 n4 = Lanes::zero4();
  typename Lanes::V2 n2 = Lanes::zero2();
  const size_t apart = static_cast<size_t>(8) * static_cast<size_t>(p);
  ORV_UNROLL
  for (int g = 0; g < G; ++g) a[g] = Lanes::zero8();
  for (int j = 0; j < p; ++j) {
    const typename Lanes::B v = Lanes::bcast(x[j]);
    const size_t at = static_cast<size_t>(j);
    ORV_UNROLL
    for (int g = 0; g < G; ++g) a[g] = Lanes::madd8(a[g], v, wide + g * apart + 8 * at);
    if (N == 4) n4 = Lanes::madd4(n4, v, narrow + 4 * at);
    if (N == 2) n2 = Lanes::madd2(n2, v, narrow + 2 * at);
  }
  ORV_UNROLL
  for (int g = 0; g < G; ++g) Lanes::store8(out + 8 * g, a[g]);
  if (N == 4) Lanes::store4(out + 8 * G, n4);
  if (N == 2) Lanes::store2(out + 8 * G, n2);
}

// The same over the m stored entries of a compressed row.
template <int G, int N>
ORV_TARGET void sparse_group(const int *col, const double *val, std::int64_t m, int p,
                             const double *wide, const double *narrow, double *out) {
  typename Lanes::V8 a[G > 0 ? G : 1];
  typename Lanes::V4 n4 = Lanes::zero4();
  typename Lanes::V2 n2 = Lanes::zero2();
  const size_t apart = static_cast<size_t>(8) * static_cast<size_t>(p);
  ORV_UNROLL
  for (int g = 0; g < G; ++g) a[g] = Lanes::zero8();
  for (std::int64_t e = 0; e < m; ++e) {
    const typename Lanes::B v = Lanes::bcast(val[e]);
    const size_t at = static_cast<size_t>(col[e]);
    ORV_UNROLL
    for (int g = 0; g < G; ++g) a[g] = Lanes::madd8(a[g], v, wide + g * apart + 8 * at);
    if (N == 4) n4 = Lanes::madd4(n4, v, narrow + 4 * at);
    if (N == 2) n2 = Lanes::madd2(n2, v, narrow + 2 * at);
  }
  ORV_UNROLL
  for (int g = 0; g < G; ++g) Lanes::store8(out + 8 * g, a[g]);
  if (N == 4) Lanes::store4(out + 8 * G, n4);
  if (N == 2) Lanes::store2(out + 8 * G, n2);
}

// The panels of k centres: wide ones (eight centres, the last panel too
// when it holds five to seven) and a narrow last one (two or four).
struct PanelShape {
  int wide, narrow;
  size_t apart;
  PanelShape(int k, int p) {
    const int rest = k % 8;
    wide = k / 8 + (rest > 4 ? 1 : 0);
    narrow = rest == 0 || rest > 4 ? 0 : rest <= 2 ? 2 : 4;
    apart = static_cast<size_t>(8) * static_cast<size_t>(p > 0 ? p : 0);
  }
};

// What is left after the groups of Lanes::kGroup wide panels: G (0 to 3)
// wide panels and the narrow one, in one sweep.
template <int G>
ORV_TARGET void dense_rest(const double *x, int p, const double *wide, int narrow,
                           const double *nar, double *out) {
  if (narrow == 4)
    dense_group<G, 4>(x, p, wide, nar, out);
  else if (narrow == 2)
    dense_group<G, 2>(x, p, wide, nar, out);
  else if (G > 0)
    dense_group<G, 0>(x, p, wide, nar, out);
}

template <int G>
ORV_TARGET void sparse_rest(const int *col, const double *val, std::int64_t m, int p,
                            const double *wide, int narrow, const double *nar, double *out) {
  if (narrow == 4)
    sparse_group<G, 4>(col, val, m, p, wide, nar, out);
  else if (narrow == 2)
    sparse_group<G, 2>(col, val, m, p, wide, nar, out);
  else if (G > 0)
    sparse_group<G, 0>(col, val, m, p, wide, nar, out);
}

ORV_TARGET void dense_panels(const double *x, int p, const double *cells, int k, double *dots) {
  const PanelShape s(k, p);
  int b = 0;
  for (; b + Lanes::kGroup <= s.wide; b += Lanes::kGroup)
    dense_group<Lanes::kGroup, 0>(x, p, cells + b * s.apart, nullptr, dots + 8 * b);
  const double *w = cells + b * s.apart, *nar = cells + s.wide * s.apart;
  double *out = dots + 8 * b;
  switch (s.wide - b) {
    case 0: dense_rest<0>(x, p, w, s.narrow, nar, out); break;
    case 1: dense_rest<1>(x, p, w, s.narrow, nar, out); break;
    case 2: dense_rest<2>(x, p, w, s.narrow, nar, out); break;
    default: dense_rest<3>(x, p, w, s.narrow, nar, out); break;
  }
}

ORV_TARGET void sparse_panels(const int *col, const double *val, std::int64_t m, int p,
                              const double *cells, int k, double *dots) {
  const PanelShape s(k, p);
  int b = 0;
  for (; b + Lanes::kGroup <= s.wide; b += Lanes::kGroup)
    sparse_group<Lanes::kGroup, 0>(col, val, m, p, cells + b * s.apart, nullptr, dots + 8 * b);
  const double *w = cells + b * s.apart, *nar = cells + s.wide * s.apart;
  double *out = dots + 8 * b;
  switch (s.wide - b) {
    case 0: sparse_rest<0>(col, val, m, p, w, s.narrow, nar, out); break;
    case 1: sparse_rest<1>(col, val, m, p, w, s.narrow, nar, out); break;
    case 2: sparse_rest<2>(col, val, m, p, w, s.narrow, nar, out); break;
    default: sparse_rest<3>(col, val, m, p, w, s.narrow, nar, out); break;
  }
}

// R rows at once with W sums each (W = 8, 4 or 2) over the coordinates
// j < p, the W cells of coordinate j at cells + j * step: the rows' sums
// side by side, the cells read once for all of them.  Op is the step of a
// sum: kProducts adds v * cell, kSquares adds (v - cell)^2.
enum class SweepStep { kProducts, kSquares };
template <SweepStep Op, int W, class V>
ORV_TARGET V sweep_step(V s, typename Lanes::B v, const double *q) {
  static_assert(W == 8 || W == 4 || W == 2, "sums of 8, 4 or 2 lanes");
  if constexpr (Op == SweepStep::kProducts) {
    if constexpr (W == 8) return Lanes::madd8(s, v, q);
    if constexpr (W == 4) return Lanes::madd4(s, v, q);
    if constexpr (W == 2) return Lanes::madd2(s, v, q);
  } else {
    if constexpr (W == 8) return Lanes::sqd8(s, v, q);
    if constexpr (W == 4) return Lanes::sqd4(s, v, q);
    if constexpr (W == 2) return Lanes::sqd2(s, v, q);
  }
}

template <SweepStep Op, int R, int W>
ORV_TARGET void rows_sweep(const double *const *x, int p, const double *cells, size_t step,
                           double *out, size_t stride) {
  typename Lanes::V8 a8[W == 8 ? R : 1];
  typename Lanes::V4 a4[W == 4 ? R : 1];
  typename Lanes::V2 a2[W == 2 ? R : 1];
  ORV_UNROLL
  for (int r = 0; r < R; ++r) {
    if (W == 8) a8[r] = Lanes::zero8();
    if (W == 4) a4[r] = Lanes::zero4();
    if (W == 2) a2[r] = Lanes::zero2();
  }
  for (int j = 0; j < p; ++j) {
    const double *q = cells + step * static_cast<size_t>(j);
    ORV_UNROLL
    for (int r = 0; r < R; ++r) {
      const typename Lanes::B v = Lanes::bcast(x[r][j]);
      if constexpr (W == 8) a8[r] = sweep_step<Op, 8>(a8[r], v, q);
      if constexpr (W == 4) a4[r] = sweep_step<Op, 4>(a4[r], v, q);
      if constexpr (W == 2) a2[r] = sweep_step<Op, 2>(a2[r], v, q);
    }
  }
  ORV_UNROLL
  for (int r = 0; r < R; ++r) {
    if (W == 8) Lanes::store8(out + r * stride, a8[r]);
    if (W == 4) Lanes::store4(out + r * stride, a4[r]);
    if (W == 2) Lanes::store2(out + r * stride, a2[r]);
  }
}

// R rows at once with one panel of W centres: their products.
template <int R, int W>
ORV_TARGET void rows_panel(const double *const *x, int p, const double *panel, double *out,
                           size_t stride) {
  rows_sweep<SweepStep::kProducts, R, W>(x, p, panel, W, out, stride);
}

ORV_TARGET void dense_panels_rows(const double *const *x, int rows, int p, const double *cells,
                                  int k, double *dots, size_t stride) {
  const PanelShape s(k, p);
  constexpr int R = Lanes::kRows;
  int r = 0;
  for (; r + R <= rows; r += R) {
    double *out = dots + static_cast<size_t>(r) * stride;
    for (int b = 0; b < s.wide; ++b)
      rows_panel<R, 8>(x + r, p, cells + b * s.apart, out + 8 * b, stride);
    const double *nar = cells + s.wide * s.apart;
    if (s.narrow == 4) rows_panel<R, 4>(x + r, p, nar, out + 8 * s.wide, stride);
    if (s.narrow == 2) rows_panel<R, 2>(x + r, p, nar, out + 8 * s.wide, stride);
  }
  for (; r < rows; ++r) dense_panels(x[r], p, cells, k, dots + static_cast<size_t>(r) * stride);
}

// Squared distances of x to G groups of eight seeds at once (seed j of a
// group at t[c k + j] for coordinate c).
template <int G>
ORV_TARGET void seed_group(const double *x, int p, int k, const double *t, double *dist) {
  typename Lanes::V8 a[G];
  ORV_UNROLL
  for (int g = 0; g < G; ++g) a[g] = Lanes::zero8();
  for (int c = 0; c < p; ++c) {
    const typename Lanes::B v = Lanes::bcast(x[c]);
    const double *tc = t + static_cast<size_t>(c) * static_cast<size_t>(k);
    ORV_UNROLL
    for (int g = 0; g < G; ++g) a[g] = Lanes::sqd8(a[g], v, tc + 8 * g);
  }
  ORV_UNROLL
  for (int g = 0; g < G; ++g) Lanes::store8(dist + 8 * g, a[g]);
}

// The last seeds, fewer than eight: four, two and one at a time.
ORV_TARGET void seed_tail(const double *x, int p, int k, const double *t, int m, double *dist) {
  int j = 0;
  if (m - j >= 4) {
    typename Lanes::V4 a = Lanes::zero4();
    for (int c = 0; c < p; ++c)
      a = Lanes::sqd4(a, Lanes::bcast(x[c]), t + static_cast<size_t>(c) * k + j);
    Lanes::store4(dist + j, a);
    j += 4;
  }
  if (m - j >= 2) {
    typename Lanes::V2 a = Lanes::zero2();
    for (int c = 0; c < p; ++c)
      a = Lanes::sqd2(a, Lanes::bcast(x[c]), t + static_cast<size_t>(c) * k + j);
    Lanes::store2(dist + j, a);
    j += 2;
  }
  if (m - j >= 1) {
    double s = 0.0;
    for (int c = 0; c < p; ++c) {
      const double d = x[c] - t[static_cast<size_t>(c) * k + j];
      s += d * d;
    }
    dist[j] = s;
  }
}

ORV_TARGET void seed_distances(const double *x, int p, int k, const double *t, double *dist) {
  int j = 0;
  for (; j + 8 * Lanes::kGroup <= k; j += 8 * Lanes::kGroup)
    seed_group<Lanes::kGroup>(x, p, k, t + j, dist + j);
  for (; j + 8 <= k; j += 8) seed_group<1>(x, p, k, t + j, dist + j);
  if (j < k) seed_tail(x, p, k, t + j, k - j, dist + j);
}

// R rows at once with W seeds (8, 4 or 2) starting at t: their squared
// distances.
template <int R, int W>
ORV_TARGET void rows_seeds(const double *const *x, int p, int k, const double *t, double *dist,
                           size_t stride) {
  rows_sweep<SweepStep::kSquares, R, W>(x, p, t, static_cast<size_t>(k), dist, stride);
}

ORV_TARGET void seed_distances_rows(const double *const *x, int rows, int p, int k,
                                    const double *t, double *dist, size_t stride) {
  constexpr int R = Lanes::kRows;
  int r = 0;
  for (; r + R <= rows; r += R) {
    double *out = dist + static_cast<size_t>(r) * stride;
    int j = 0;
    for (; j + 8 <= k; j += 8) rows_seeds<R, 8>(x + r, p, k, t + j, out + j, stride);
    if (k - j >= 4) {
      rows_seeds<R, 4>(x + r, p, k, t + j, out + j, stride);
      j += 4;
    }
    if (k - j >= 2) {
      rows_seeds<R, 2>(x + r, p, k, t + j, out + j, stride);
      j += 2;
    }
    if (j < k)
      for (int q = 0; q < R; ++q) {
        const double *xq = x[r + q];
        double s = 0.0;
        for (int c = 0; c < p; ++c) {
          const double d = xq[c] - t[static_cast<size_t>(c) * k + j];
          s += d * d;
        }
        out[q * stride + j] = s;
      }
  }
  for (; r < rows; ++r) seed_distances(x[r], p, k, t, dist + static_cast<size_t>(r) * stride);
}

const Kernels kTable = {kIsa,           dense_panels,        sparse_panels, dense_panels_rows,
                        seed_distances, seed_distances_rows, lowest};
