// A text device on a player of the fake host, with a test owner in place of a text field,
// fonts loaded from movies our writer builds, and the fake host's text rendering over the
// host text service.
#ifndef VIREO_TESTS_TEXTDEVICE_TEXTDEVICERIG_H
#define VIREO_TESTS_TEXTDEVICE_TEXTDEVICERIG_H

#include "core/text/ETextOwner.h"
#include "core/text/PlatformEDevice.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/FakeHostTextRendering.h"
#include "support/PlayerHost.h"
#include "swf/SwfWriter.h"

#include <memory>
#include <string>
#include <vector>

class TestTextOwner : public ETextOwner {
 public:
  int ContentVersion() const override { return version; }
  TextFieldHost* FieldHost() const override { return player ? &player->TextFields() : nullptr; }
  bool UsesEmbeddedOutlines() const override { return outlines; }
  ScriptThread* Timeline() const override { return timeline; }
  MATRIX Transform() const override { return transform; }
  SRGB TransformColour(SRGB colour) const override { return colour; }
  int CharFormatCount() const override { return int(formats.size()); }
  ECharFormat* CharFormatAt(int index) const override { return formats[size_t(index)]; }

  int version = 8;
  CorePlayer* player = nullptr;
  bool outlines = false;
  ScriptThread* timeline = nullptr;
  // Twips to pixels.
  MATRIX transform = {0x10000 / 20, 0, 0, 0x10000 / 20, 0, 0};
  std::vector<ECharFormat*> formats;
};

class TextDeviceRig {
 public:
  explicit TextDeviceRig(uint32_t creationFlags = 0, int version = 8) {
    if (!block.InitGlobals()) return;
    player = block.CreatePlayer();
    if (!player) return;
    block.globals->SetCreationFlags(creationFlags);
    owner.version = version;
    owner.player = player;
    device = std::make_unique<PlatformEDevice>(player->MainAllocator(), player->Host());
    device->SetOwner(&owner);
    format = std::make_unique<PlatformECharFormat>(player->MainAllocator());
  }
  ~TextDeviceRig() {
    format.reset();
    device.reset();
  }

  // Loads a movie of font definitions and makes its timeline the owner's.
  bool LoadFonts(const swf::Bytes& movie) {
    if (!player->Fonts().AddVectorFontData(movie.data(), int32_t(movie.size()))) return false;
    owner.timeline = player->Fonts().Movies();
    return owner.timeline != nullptr;
  }

  // Initialises the rig's format with the name and size and selects it into the device.
  void Select(const char* name, int32_t size = -240, uint32_t style = 0) {
    format->Init(name, size, style, {0xFF, 0, 0, 0xFF}, owner.version);
    device->SetCharFormat(format.get(), owner.version);
  }

  static std::vector<EChar> Chars(const std::u16string& text) {
    std::vector<EChar> chars;
    for (char16_t c : text) chars.push_back({uint16_t(c), 0, 0});
    return chars;
  }

  int32_t Width(const std::u16string& text) {
    std::vector<EChar> chars = Chars(text);
    int32_t width = -1;
    device->GetTextWidth(chars.data(), int(chars.size()), width);
    return width;
  }

  bool AbortedWithCorruptData() const {
    for (int code : host.errors()) {
      if (code == 3) return player->Tick().Halted();
    }
    return false;
  }

  FakeHost host;
  FakeHostTextRendering text{host};
  PlayerHost block{&host, size_t(8) << 20};
  PlatformPlayer* player = nullptr;
  TestTextOwner owner;
  std::unique_ptr<PlatformEDevice> device;
  std::unique_ptr<PlatformECharFormat> format;
};

#endif
