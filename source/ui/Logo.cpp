/*
 * Keeps a drawing as SVG text inside the program and builds a drawable from it on request. Nothing
 * is cached: each call parses the text again and hands the caller an object of its own. The fill
 * colour is written into the text and equals Palette::accent, so a change to one has to be made in
 * the other by hand.
 */
#include "Logo.h"

namespace
{
// Drawn for this product: twelve filled shapes, one colour. The centre flame is hollowed by its
// own inner tongue (even-odd fill), so it reads at header size without a second colour.
constexpr const char* svg = R"SVG(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" viewBox="984 90 583 318" width="583" height="318">
  <g fill="#FFDF5E" stroke="none">
    <path d="M1150 290 L1420 290 L1446 298 L1424 316 L1362 321 Q1332 330 1331 352 L1380 372 L1388 398
             L1162 398 L1170 372 L1219 352 Q1218 330 1188 321 L1128 317 Q1078 311 1036 299
             Q1086 291 1150 290 Z"/>
    <path fill-rule="evenodd" d="M1275 96 C1302 146 1334 178 1324 230 C1318 262 1298 282 1275 285
             C1252 282 1232 262 1226 230 C1217 184 1258 156 1275 96 Z
             M1276 176 C1290 204 1302 222 1298 246 C1295 263 1286 272 1275 273
             C1264 272 1255 263 1253 247 C1250 223 1268 206 1276 176 Z"/>
    <path d="M1198 166 C1210 203 1232 224 1226 256 C1222 273 1209 283 1195 284 C1177 281 1166 263 1168 244
             C1171 214 1195 198 1198 166 Z"/>
    <path d="M1352 166 C1340 203 1318 224 1324 256 C1328 273 1341 283 1355 284 C1373 281 1384 263 1382 244
             C1379 214 1355 198 1352 166 Z"/>
    <path d="M1120 158 L1128 172 L1120 186 L1112 172 Z"/>
    <path d="M1082 222 L1088 232 L1082 242 L1076 232 Z"/>
    <path d="M1158 108 L1163 118 L1158 128 L1153 118 Z"/>
    <path d="M1432 136 L1441 152 L1432 168 L1423 152 Z"/>
    <path d="M1470 206 L1476 217 L1470 228 L1464 217 Z"/>
    <path d="M1398 96 L1403 105 L1398 114 L1393 105 Z"/>
    <path d="M1040 402 L1510 402 L1504 408 L1046 408 Z"/>
    <path d="M1478 300 Q1538 252 1516 178 Q1562 252 1498 312 Z"/>
  </g>
</svg>
)SVG";
} // namespace

// Points at constant text that lasts as long as the program; the caller must not free it.
const char* logoSvgText() { return svg; }

std::unique_ptr<juce::Drawable> createLogoDrawable()
{
    auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (svg));
    if (xml == nullptr)
        return nullptr;
    // Can also give null, when the root element is not an svg. The XML tree is freed on return.
    return juce::Drawable::createFromSVG (*xml);
}
