/*
 * Turns OPM register bytes into the pitch, level and rate values that FmCore works with, and
 * FmCore's output into DAC-shaped stereo samples. Register writes are only stored; FmCore then
 * calls the cache method for its operators before the next sample, and that in turn computes the
 * phase step from the key-step table. While the LFO is bending the pitch, the step is computed
 * anew per sample instead. The generate method runs the core once per frame, clamps both sums to
 * 16 bits and cuts them to the DAC's precision.
 */
#include "synth/opm.hpp"

#include <algorithm>

namespace tonecap::synth {
namespace {

// The YM2151's phase steps at octave 7 in units of 32: a row per note code
// (C#, D, D#, E, F, F#, G, G#, A, A#, B, C) split in four, a column per KF
// within the quarter. Measured from the chip; close to equal temperament
// (A of octave 4 is 440 Hz at 3.579545 MHz) but not exactly it.
constexpr uint16_t kKeySteps[768] = {
    1299, 1300, 1301, 1302, 1303, 1304, 1305, 1306, 1308, 1309, 1310, 1311, 1313, 1314, 1315, 1316,
    1318, 1319, 1320, 1321, 1322, 1323, 1324, 1325, 1327, 1328, 1329, 1330, 1332, 1333, 1334, 1335,
    1337, 1338, 1339, 1340, 1341, 1342, 1343, 1344, 1346, 1347, 1348, 1349, 1351, 1352, 1353, 1354,
    1356, 1357, 1358, 1359, 1361, 1362, 1363, 1364, 1366, 1367, 1368, 1369, 1371, 1372, 1373, 1374,
    1376, 1377, 1378, 1379, 1381, 1382, 1383, 1384, 1386, 1387, 1388, 1389, 1391, 1392, 1393, 1394,
    1396, 1397, 1398, 1399, 1401, 1402, 1403, 1404, 1406, 1407, 1408, 1409, 1411, 1412, 1413, 1414,
    1416, 1417, 1418, 1419, 1421, 1422, 1423, 1424, 1426, 1427, 1429, 1430, 1431, 1432, 1434, 1435,
    1437, 1438, 1439, 1440, 1442, 1443, 1444, 1445, 1447, 1448, 1449, 1450, 1452, 1453, 1454, 1455,
    1458, 1459, 1460, 1461, 1463, 1464, 1465, 1466, 1468, 1469, 1471, 1472, 1473, 1474, 1476, 1477,
    1479, 1480, 1481, 1482, 1484, 1485, 1486, 1487, 1489, 1490, 1492, 1493, 1494, 1495, 1497, 1498,
    1501, 1502, 1503, 1504, 1506, 1507, 1509, 1510, 1512, 1513, 1514, 1515, 1517, 1518, 1520, 1521,
    1523, 1524, 1525, 1526, 1528, 1529, 1531, 1532, 1534, 1535, 1536, 1537, 1539, 1540, 1542, 1543,
    1545, 1546, 1547, 1548, 1550, 1551, 1553, 1554, 1556, 1557, 1558, 1559, 1561, 1562, 1564, 1565,
    1567, 1568, 1569, 1570, 1572, 1573, 1575, 1576, 1578, 1579, 1580, 1581, 1583, 1584, 1586, 1587,
    1590, 1591, 1592, 1593, 1595, 1596, 1598, 1599, 1601, 1602, 1604, 1605, 1607, 1608, 1609, 1610,
    1613, 1614, 1615, 1616, 1618, 1619, 1621, 1622, 1624, 1625, 1627, 1628, 1630, 1631, 1632, 1633,
    1637, 1638, 1639, 1640, 1642, 1643, 1645, 1646, 1648, 1649, 1651, 1652, 1654, 1655, 1656, 1657,
    1660, 1661, 1663, 1664, 1666, 1667, 1669, 1670, 1672, 1673, 1675, 1676, 1678, 1679, 1681, 1682,
    1685, 1686, 1688, 1689, 1691, 1692, 1694, 1695, 1697, 1698, 1700, 1701, 1703, 1704, 1706, 1707,
    1709, 1710, 1712, 1713, 1715, 1716, 1718, 1719, 1721, 1722, 1724, 1725, 1727, 1728, 1730, 1731,
    1734, 1735, 1737, 1738, 1740, 1741, 1743, 1744, 1746, 1748, 1749, 1751, 1752, 1754, 1755, 1757,
    1759, 1760, 1762, 1763, 1765, 1766, 1768, 1769, 1771, 1773, 1774, 1776, 1777, 1779, 1780, 1782,
    1785, 1786, 1788, 1789, 1791, 1793, 1794, 1796, 1798, 1799, 1801, 1802, 1804, 1806, 1807, 1809,
    1811, 1812, 1814, 1815, 1817, 1819, 1820, 1822, 1824, 1825, 1827, 1828, 1830, 1832, 1833, 1835,
    1837, 1838, 1840, 1841, 1843, 1845, 1846, 1848, 1850, 1851, 1853, 1854, 1856, 1858, 1859, 1861,
    1864, 1865, 1867, 1868, 1870, 1872, 1873, 1875, 1877, 1879, 1880, 1882, 1884, 1885, 1887, 1888,
    1891, 1892, 1894, 1895, 1897, 1899, 1900, 1902, 1904, 1906, 1907, 1909, 1911, 1912, 1914, 1915,
    1918, 1919, 1921, 1923, 1925, 1926, 1928, 1930, 1932, 1933, 1935, 1937, 1939, 1940, 1942, 1944,
    1946, 1947, 1949, 1951, 1953, 1954, 1956, 1958, 1960, 1961, 1963, 1965, 1967, 1968, 1970, 1972,
    1975, 1976, 1978, 1980, 1982, 1983, 1985, 1987, 1989, 1990, 1992, 1994, 1996, 1997, 1999, 2001,
    2003, 2004, 2006, 2008, 2010, 2011, 2013, 2015, 2017, 2019, 2021, 2022, 2024, 2026, 2028, 2029,
    2032, 2033, 2035, 2037, 2039, 2041, 2043, 2044, 2047, 2048, 2050, 2052, 2054, 2056, 2058, 2059,
    2062, 2063, 2065, 2067, 2069, 2071, 2073, 2074, 2077, 2078, 2080, 2082, 2084, 2086, 2088, 2089,
    2092, 2093, 2095, 2097, 2099, 2101, 2103, 2104, 2107, 2108, 2110, 2112, 2114, 2116, 2118, 2119,
    2122, 2123, 2125, 2127, 2129, 2131, 2133, 2134, 2137, 2139, 2141, 2142, 2145, 2146, 2148, 2150,
    2153, 2154, 2156, 2158, 2160, 2162, 2164, 2165, 2168, 2170, 2172, 2173, 2176, 2177, 2179, 2181,
    2185, 2186, 2188, 2190, 2192, 2194, 2196, 2197, 2200, 2202, 2204, 2205, 2208, 2209, 2211, 2213,
    2216, 2218, 2220, 2222, 2223, 2226, 2227, 2230, 2232, 2234, 2236, 2238, 2239, 2242, 2243, 2246,
    2249, 2251, 2253, 2255, 2256, 2259, 2260, 2263, 2265, 2267, 2269, 2271, 2272, 2275, 2276, 2279,
    2281, 2283, 2285, 2287, 2288, 2291, 2292, 2295, 2297, 2299, 2301, 2303, 2304, 2307, 2308, 2311,
    2315, 2317, 2319, 2321, 2322, 2325, 2326, 2329, 2331, 2333, 2335, 2337, 2338, 2341, 2342, 2345,
    2348, 2350, 2352, 2354, 2355, 2358, 2359, 2362, 2364, 2366, 2368, 2370, 2371, 2374, 2375, 2378,
    2382, 2384, 2386, 2388, 2389, 2392, 2393, 2396, 2398, 2400, 2402, 2404, 2407, 2410, 2411, 2414,
    2417, 2419, 2421, 2423, 2424, 2427, 2428, 2431, 2433, 2435, 2437, 2439, 2442, 2445, 2446, 2449,
    2452, 2454, 2456, 2458, 2459, 2462, 2463, 2466, 2468, 2470, 2472, 2474, 2477, 2480, 2481, 2484,
    2488, 2490, 2492, 2494, 2495, 2498, 2499, 2502, 2504, 2506, 2508, 2510, 2513, 2516, 2517, 2520,
    2524, 2526, 2528, 2530, 2531, 2534, 2535, 2538, 2540, 2542, 2544, 2546, 2549, 2552, 2553, 2556,
    2561, 2563, 2565, 2567, 2568, 2571, 2572, 2575, 2577, 2579, 2581, 2583, 2586, 2589, 2590, 2593,};

// DT2 in 64ths of a semitone: 0, 600, 781 and 950 cents.
constexpr int32_t kDt2[4] = {0, 384, 500, 608};

}  // namespace

// Splits the 13 bits into octave (bits 10-12), note code (6-9) and fraction (0-5), looks up the
// octave 7 step and shifts it down. With KC 0x4A, KF 0 and delta 0, the octave is 4, code 10
// becomes note 8, entry 512 holds 2062, and (2062 << 5) >> 3 gives 8248.
uint32_t opmKeyStep(uint32_t blockFreq, int32_t delta) {
  int block = static_cast<int>(blockFreq >> 10 & 7);
  // The note codes skip every fourth value: 0-2, 4-6, 8-10, 12-14 are the
  // twelve notes (a code of 15 runs into the next octave).
  const unsigned code = blockFreq >> 6 & 15;
  // Subtracting code >> 2 closes the gaps in the note codes, so codes 4-6 become notes 3-5. The
  // sum is signed because delta can be negative.
  int32_t at = static_cast<int32_t>((code - (code >> 2)) << 6 | (blockFreq & 63)) + delta;
  while (at < 0) {
    at += 768;
    // Below octave 0 the pitch stays at the table's lowest step, 324, rather than wrapping round.
    if (--block < 0) return (uint32_t{kKeySteps[0]} << 5) >> 7;
  }
  // This can take two passes: note 12 with fraction 63 is 831, and DT2's 608 plus a PM of 504
  // bring it to 1943, which ends as 407 two octaves up.
  while (at >= 768) {
    at -= 768;
    // Above octave 7 the result holds at the table's last entry, which also keeps the final shift
    // count from going negative.
    if (++block > 7) return uint32_t{kKeySteps[767]} << 5;
  }
  return (uint32_t{kKeySteps[at]} << 5) >> (7 - block);
}

// Returns true only for the key register 0x08, and only then sets channel and keys; for other
// registers the caller's values stay as they were. Value 0x7A, for example, gives channel 2 and
// keys 15, all four operators on.
bool OpmTraits::write(unsigned reg, uint8_t value, unsigned& channel, unsigned& keys) {
  // Keeps the index inside the 256-entry register array.
  reg &= 0xFF;
  // One address carries two depths, told apart by bit 7, so PMD has a field of its own; stored
  // together, the later write would replace the other depth.
  if (reg == 0x19) {
    (value & 0x80 ? pmd_ : regs_[0x19]) = value & 0x7F;
    return false;
  }
  regs_[reg] = value;
  if (reg != 0x08) return false;
  channel = value & 7;
  // These bits already run in O1-O4 order, so they need no slot mapping, unlike the operator
  // registers.
  keys = value >> 3 & 15;  // M1, C1, M2, C2: O1-O4
  return true;
}

// Derives one operator's cache from the stored registers. The pitch fields must be filled before
// the step is computed, since phaseStep reads them from c.
void OpmTraits::cache(unsigned ch, unsigned op, OperatorCache& c) const {
  // O2 of channel 3 is slot 8 x 2 + 3 = 19, so its multiple is read from register 0x53.
  const unsigned s = slot(ch, op);
  const uint8_t r40 = regs_[0x40 + s], r80 = regs_[0x80 + s], rA0 = regs_[0xA0 + s], rE0 = regs_[0xE0 + s];
  c.blockFreq = static_cast<uint32_t>(regs_[0x28 + ch] & 0x7F) << 6 | regs_[0x30 + ch] >> 2;
  const unsigned keycode = c.blockFreq >> 8;  // octave and the note code's top two bits
  c.detune = detuneStep(r40 >> 4 & 7, keycode);
  // Held doubled so that a half fits in an integer: MUL 0 gives 1, MUL 1 gives 2 and MUL 15 gives
  // 30.
  c.multiple = (r40 & 15) ? (r40 & 15) * 2u : 1u;
  const bool pmOn = pmd_ != 0 && (regs_[0x38 + ch] >> 4 & 7) != 0;
  c.phaseStep = 0;
  // Without PM the step is constant until the next write and can be cached. If either PMD or PMS
  // is 0 the LFO cannot move the pitch, so passing a PM of 0 gives the exact step.
  c.phaseStep = pmOn ? OperatorCache::kDynamicStep : phaseStep(ch, op, c, 0);
  c.totalLevel = (regs_[0x60 + s] & 0x7Fu) << 3;
  c.am = rA0 & 0x80;
  const unsigned d1l = rE0 >> 4;
  c.eg.sustain = static_cast<uint16_t>((d1l == 15 ? 31 : d1l) << 5);  // 3 dB steps; 15 is 93 dB
  // KS 0 leaves the top two bits of the key code (0-3), KS 3 the whole of it (0-31), so higher
  // notes get faster envelopes.
  const unsigned ks = keycode >> (3 - (r80 >> 6));
  // The indices follow the order of EgState, which Envelope::clock uses to pick a rate. AR 31
  // gives at least 62, the instant attack.
  c.eg.rate[0] = scaledRate((r80 & 31u) * 2, ks);
  c.eg.rate[1] = scaledRate((rA0 & 31u) * 2, ks);
  c.eg.rate[2] = scaledRate((regs_[0xC0 + s] & 31u) * 2, ks);
  // The added 2 keeps the release rate above zero, so a released operator still fades at RR 0.
  c.eg.rate[3] = scaledRate((rE0 & 15u) * 4 + 2, ks);
}

// Adds DT2 and the scaled PM in 64ths of a semitone before the table lookup, then DT1 and the
// multiple on the linear step. A PM of 100 at PMS 3 adds 100 >> 3 = 12.
uint32_t OpmTraits::phaseStep(unsigned ch, unsigned op, const OperatorCache& c, int32_t pm) const {
  int32_t delta = kDt2[regs_[0xC0 + slot(ch, op)] >> 6];
  const unsigned pms = regs_[0x38 + ch] >> 4 & 7;
  if (pms) delta += pms < 6 ? pm >> (6 - pms) : pm * (1 << (pms - 5));
  // A negative detune wraps as unsigned and the addition wraps it back. The smallest key step,
  // 324, exceeds the largest detune, 22, so the sum stays positive.
  const uint32_t step = opmKeyStep(c.blockFreq, delta) + static_cast<uint32_t>(c.detune);
  // The shift undoes the doubled multiple: 8248 at MUL 0 gives 4124, an octave lower.
  return (step * c.multiple) >> 1;
}

void OpmTraits::clockLfo() {
  // The noise register is a 17-bit shift register stepped twice a sample;
  // its output bit is taken when a counter passes the noise frequency
  // (nfrq 31 every step, 0 every 32nd).
  const uint32_t period = (regs_[0x0F] & 31u) ^ 31u;
  for (int rep = 0; rep < 2; ++rep) {
    // Inverting the feedback lets an all-zero register move on, as it then shifts in a 1.
    noiseLfsr_ = noiseLfsr_ << 1 | ((noiseLfsr_ >> 17 ^ noiseLfsr_ >> 14 ^ 1) & 1);
    if (noiseCounter_++ >= period) noiseCounter_ = 0, noiseState_ = noiseLfsr_ >> 17 & 1;
  }
  // Runs after both steps. Bits 17-24 hold the last eight bits to reach position 17, the newest
  // lowest.
  lfo_.clock(regs_[0x18], regs_[0x01] & 2, regs_[0x1B] & 3, regs_[0x19], pmd_, static_cast<uint8_t>(noiseLfsr_ >> 17));
}

void Opm::write(uint8_t /*port*/, uint8_t reg, uint8_t value) { core_.write(reg, value); }

// Overwrites 2 x frames values, left first. The sums restart at 0 per frame because the core adds
// to them, and are clamped first because eight channels can exceed 16 bits.
void Opm::generate(int32_t* stereo, size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    int32_t left = 0, right = 0;
    core_.sample(left, right);
    stereo[2 * i] = ym3012(std::clamp(left, -32768, 32767));
    stereo[2 * i + 1] = ym3012(std::clamp(right, -32768, 32767));
  }
}

int32_t ym3012(int32_t sample) {
  // The complement gives -32768 the magnitude 32767, so both ends of the range need the same
  // number of bits.
  const auto magnitude = static_cast<uint32_t>(sample < 0 ? ~sample : sample);
  // __builtin_clz is undefined for 0, hence the separate case, which also covers a sample of -1.
  const int bits = magnitude ? 32 - __builtin_clz(magnitude) : 0;
  const int dropped = bits > 9 ? bits - 9 : 0;
  // Magnitudes up to 511 pass unchanged. 1001 needs 10 bits and loses one, giving 1000, while
  // -1001 becomes -1002.
  return sample & ~((1 << dropped) - 1);
}

}  // namespace tonecap::synth
