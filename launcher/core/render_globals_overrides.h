// The render-global override record: what the render command line sets, consulted by the renderer in place
// of the scene's own render settings. One process-wide instance.
#pragma once

#include <string>
#include <vector>

template <typename T>
struct Toverride {
  bool overridden = false;
  T value{};
  void set(T v) {
    overridden = true;
    value = std::move(v);
  }
};

// Per-camera overrides ("-cam name" and the -im -p -ar -sa flags after it). The two texts hold 180
// characters at most; the launcher sets only the aspect ratio and the shutter angle.
struct TcameraOverride {
  static constexpr size_t kTextSize = 180;
  std::string name;
  Toverride<std::string>
      text1;  // per-camera image name (kept for the renderer; the launcher does not set it)
  Toverride<std::string> text2;
  Toverride<double> aspectRatio;
  Toverride<double> shutterAngle;
  TcameraOverride *next = nullptr;
};

// Output format codes of "-of".
enum TrenderOutputFormat {
  kFormatGif = 0,
  kFormatSoftimage = 1,
  kFormatRla = 2,
  kFormatTiff = 3,
  kFormatTiff16 = 4,
  kFormatRgb = 5,
  kFormatOstra = 6,
  kFormatIff = 7,
  kFormatJpeg = 8,
  kFormatEps = 9,
  kFormatIff16 = 10,
  kFormatCineon = 11,
  kFormatQuantel = 12,
  kFormatRgb16 = 13,
  kFormatTarga = 19,
  kFormatBmp = 20,
  kFormatMovie = 21,
  kFormatQuicktime = 22,
  kFormatAvi = 23,
};

class TrenderGlobalsOverrides {
 public:
  static TrenderGlobalsOverrides &theInstance();
  void initialize();  // back to nothing overridden, lists empty, camera records released
  ~TrenderGlobalsOverrides();

  Toverride<double> startFrame, endFrame, byFrame;
  Toverride<float> startExtension, byExtension;
  Toverride<int> extensionPadding;
  Toverride<std::string> renderDirectory;
  Toverride<std::string> image;
  Toverride<bool> kovaExtension, kovaFormat;
  Toverride<double> gamma;
  Toverride<bool> ignoreFilmGate;
  Toverride<int> imageHeight, imageWidth;
  Toverride<double> deviceAspectRatio, aspectRatio;
  Toverride<int> maximumMemory;
  Toverride<bool> motionBlur;
  Toverride<double> motionBlurByFrame, shutterAngle;
  Toverride<bool> motionBlur2D;
  Toverride<float> blurLength, blurSharpness;
  Toverride<int> smoothValue;
  Toverride<bool> smoothColor, keepMotionVector, useFileCache, optimizeInstances, reuseTessellations;
  Toverride<bool> useDisplacementBbox, enableDepthMaps, enableRayTrace;
  Toverride<int> reflections, refractions;
  // "-rl": renderLayers.value is "render each layer separately"; renderLayersByName marks a name list.
  Toverride<bool> renderLayers;
  bool renderLayersByName = false;
  Toverride<bool> renderPasses;
  bool renderPassesByName = false;
  Toverride<bool> renderSubdirs;
  Toverride<int> shadowLevel;
  Toverride<int> edgeAntiAliasing;  // 0 highest, 1 high, 2 medium, 3 low
  Toverride<bool> useFilter;
  Toverride<int>
      pixelFilterType;  // 0 box, 1 catmullrom, 2 triangle, 3 sinc, 4 gaussian, 5 quadraticbspline, 6 plugin
  Toverride<int> shadingSamples, maxShadingSamples, visibilitySamples, maxVisibilitySamples;
  Toverride<int> volumeSamples, particleSamples;
  Toverride<float> redThreshold, greenThreshold, blueThreshold, coverageThreshold;
  Toverride<int> outputFormat;  // TrenderOutputFormat
  Toverride<bool> shadowPass, abortOnMissingTexture, dontReplaceRendering;
  bool verbose = false;  // stored without a mark
  Toverride<bool> iprFile;
  Toverride<int> xResolution, yResolution;
  Toverride<int> xLeft, xRight, yLow, yHigh;
  int numberOfProcessors = 0;  // 0: all available; stored without a mark
  bool numberOfProcessorsGiven = false;
  Toverride<int> tileWidth, tileHeight;
  Toverride<bool> keepPreImage;
  Toverride<bool> strokeRender, onlyStroke;
  Toverride<std::string> strokeFile;
  Toverride<bool> fs, kd;

  std::vector<std::string> displayLayers;
  std::vector<std::string> renderLayerNames;
  std::vector<std::string> renderPassNames;
  TcameraOverride *cameras = nullptr;  // newest first

  // Puts a new camera record at the head of the list (owned by the record from then on).
  TcameraOverride *addCamera(const std::string &name);
};
