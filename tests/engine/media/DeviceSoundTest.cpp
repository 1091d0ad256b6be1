// Device sounds: recognising blobs, picking the host's preferred part of a compound blob,
// and handing sounds to the host whole (played, cached, refused).
#include "MixerRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so a test that depends
// on the content has to check that it is not empty.
std::vector<uint8_t> ReadData(const char* name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(DeviceSoundTest, BlobsAreRecognisedByTheirSignature) {
  // Each round appends a 4-byte header and 68 zero bytes, so the headers stand at offsets 0, 72
  // and 144 of a 216-byte blob.
  std::vector<uint8_t> mp3;
  for (int i = 0; i < 3; ++i) {
    const uint8_t header[4] = {0xFF, 0xE3, 0x18, 0xC4};
    mp3.insert(mp3.end(), header, header + 4);
    mp3.resize(mp3.size() + 68, 0);
  }
  // The explicit length keeps the zero bytes: built from the literal alone, the string would end
  // after "MMMD". The 17 bytes stop just short of the content byte, so the string alone is the
  // "too short" case and each later case appends its own byte at offset 17.
  std::string smaf("MMMD\0\0\0\0CNTI\0\0\0\0\0", 17);
  // The kind 0x2000000 is the answer for everything that is not recognised. The blob without CNTI
  // is 18 bytes long, as long as the good SMAF blobs, so it is turned down for its missing tag and
  // not for its length.
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    uint32_t kind;
  } cases[] = {
      {"three bytes", TextBytes("MTh"), 0x2000000},
      {"MIDI", TextBytes("MThd...."), 0x20000},
      {"MFi", TextBytes("melo...."), 0x10000},
      {"compound", TextBytes("QVCS...."), 0x1000},
      {"SMAF without CNTI", TextBytes("MMMD0000XXXX000000"), 0x2000000},
      {"SMAF too short", TextBytes(smaf), 0x2000000},
      {"SMAF content 0x1F", TextBytes(smaf + "\x1F"), 0x40002},
      {"SMAF content 0x31", TextBytes(smaf + "\x31"), 0x40002},
      {"SMAF content 0x43", TextBytes(smaf + "\x43"), 0x40003},
      {"SMAF content 0x58", TextBytes(smaf + "\x58"), 0x40005},
      {"SMAF content 0x3A", TextBytes(smaf + "\x3A"), 0x40007},
      {"SMAF content 0x3B", TextBytes(smaf + "\x3B"), 0x2000000},
      {"SMAF content 0x60", TextBytes(smaf + "\x60"), 0x2000000},
      {"MP3 frames", mp3, 0x50000},
      {"junk", TextBytes("junk data here"), 0x2000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatformSoundMix::CheckDeviceSoundFormat(c.blob.data(), uint32_t(c.blob.size())), c.kind) << c.name;
  }
}

TEST(DeviceSoundTest, ACompoundBlobGivesTheHostsPreferredPart) {
  std::vector<uint8_t> blob = ReadData("compound_three.bin");
  ASSERT_FALSE(blob.empty());
  // The ids are the host's list in order of preference, chosen is the id returned, and part is the
  // exact text the returned pointer and length must cover. A chosen id of 0 goes with a null part,
  // and the outputs are then not looked at.
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
    uint32_t chosen;
    const char* part;
  } cases[] = {
      {"the host's first preference wins over blob order", {0x40005, 0x20000}, 0x40005, "MMMD-smaf-part"},
      {"a cacheable id matches without its mark", {0x80020000u}, 0x80020000u, "MThd-midi-part"},
      {"a compound part compares whole ids: MFi 0x10011 is not 0x10000", {0x10000, 0x20000}, 0x20000, "MThd-midi-part"},
      {"an exact MFi variant matches", {0x10011}, 0x10011, "melo-mfi-part"},
      {"nothing the host plays", {0x50000}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixerRig rig({4});
    rig.mixer->SetupDeviceSound(&rig.host, c.ids.data(), uint16_t(c.ids.size()));
    const uint8_t* part = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(rig.mixer->GetSupportedDeviceSound(&rig.host, blob.data(), uint32_t(blob.size()), &part, &length),
              c.chosen);
    if (c.part) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(part), length), c.part);
    }
    // Finding no playable part is an ordinary answer: the host must not be halted for it, unlike
    // for a damaged blob.
    EXPECT_TRUE(rig.host.aborts.empty());
  }
}

TEST(DeviceSoundTest, ATruncatedCompoundBlobHaltsWithCorruptData) {
  for (const char* name : {"compound_truncated.bin", "compound_missing_part.bin"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> blob = ReadData(name);
    MixerRig rig({4});
    uint32_t ids[] = {0x20000};
    rig.mixer->SetupDeviceSound(&rig.host, ids, 1);
    const uint8_t* part = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(rig.mixer->GetSupportedDeviceSound(&rig.host, blob.data(), uint32_t(blob.size()), &part, &length), 0u);
    // Comparing the whole list checks two things at once: the halt code is 3, and the host is
    // halted once and not again for each part that fails.
    EXPECT_EQ(rig.host.aborts, std::vector<int>{3});
  }
  // Every cut of a good blob ends cleanly.
  std::vector<uint8_t> blob = ReadData("compound_three.bin");
  // The good blob holds a part with this id, as the test above shows, so the longer cuts have
  // something to find.
  uint32_t ids[] = {0x10011};
  // The range takes in both the empty blob and the uncut one. Each cut is copied to a vector of
  // its own size, so a read past the end leaves the allocation, where a memory checker can see it.
  // The result is not compared, because it depends on where the cut falls.
  for (size_t length = 0; length <= blob.size(); ++length) {
    std::vector<uint8_t> cut(blob.begin(), blob.begin() + long(length));
    RigHost host;
    const uint8_t* part = nullptr;
    uint32_t partLength = 0;
    PlatformSoundMix::FindCompoundSound(&host, cut.data(), uint32_t(cut.size()), ids, 1, &part, &partLength);
  }
}

// A CSound whose data points into the blob of the same object. A copy would still point at the
// first object's bytes, so these are built in place, and the tests declare them before the rig so
// that they outlive the mixer that lists them.
struct DeviceSound {
  DeviceSound(int32_t kind) {
    sound.format = 240;
    sound.deviceKind = kind;
    sound.data = blob;
    sound.dataLength = sizeof(blob);
  }
  uint8_t blob[8] = {'M', 'T', 'h', 'd', 0, 0, 0, 0};
  CSound sound;
};

TEST(DeviceSoundTest, TheHostPlaysADeviceSoundWithTheLoopsOfTheContentVersion) {
  // In version 4 a count of 0 or 1 plays once and 2 becomes 0x7FFFFFFF; in version 5 the count is
  // passed on, so 3 stays 3, but 0 still plays once.
  struct Case {
    int version;
    int32_t loops;
    uint32_t played;
  } cases[] = {{4, 0, 1}, {4, 1, 1}, {4, 2, 0x7FFFFFFF}, {5, 0, 1}, {5, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.loops);
    DeviceSound device(0x20000);
    MixerRig rig({4});
    uint32_t ids[] = {0x20000};
    rig.mixer->SetupDeviceSound(&rig.host, ids, 1);
    rig.host.version = c.version;
    CSoundChannel* channel = rig.Channel(&device.sound);
    channel->loops = c.loops;
    EXPECT_EQ(rig.mixer->AddSound(channel, nullptr), 0) << "a device sound is the host's, not mixed";
    ASSERT_EQ(rig.host.devicePlays.size(), 1u);
    EXPECT_EQ(rig.host.devicePlays[0].loops, c.played);
    EXPECT_EQ(rig.mixer->channels, channel) << "the only listed channel";
    EXPECT_EQ(rig.mixer->activeDeviceSound, &device.sound);
  }
}

TEST(DeviceSoundTest, AnMp3DeviceSoundTheHostRefusesReportsOneErrorAndIsNotListed) {
  // Three different answers from the host must all end the same way: one error 7, no listed
  // channel and no active device sound.
  for (int16_t answer : {int16_t(-1), int16_t(0), int16_t(-2)}) {
    SCOPED_TRACE(answer);
    DeviceSound device(0x50000);
    MixerRig rig({4});
    uint32_t ids[] = {0x50000};
    rig.mixer->SetupDeviceSound(&rig.host, ids, 1);
    rig.host.playResult = answer;
    EXPECT_EQ(rig.mixer->AddSound(rig.Channel(&device.sound), nullptr), 0);
    EXPECT_EQ(rig.host.errors, std::vector<int>{7});
    EXPECT_EQ(rig.mixer->channels, nullptr);
    EXPECT_EQ(rig.mixer->activeDeviceSound, nullptr);
  }
}

TEST(DeviceSoundTest, ACacheableSoundIsCachedOnceThenPlayedFromTheCache) {
  DeviceSound device(int32_t(0x80020000u));
  // A second sound is needed for the refusal below, because the first one already holds a cache
  // handle by then and no longer has to be stored.
  DeviceSound full(int32_t(0x80020000u));
  MixerRig rig({4});
  uint32_t ids[] = {0x80020000u};
  rig.mixer->SetupDeviceSound(&rig.host, ids, 1);
  EXPECT_EQ(rig.mixer->AddSound(rig.Channel(&device.sound), nullptr), 0);
  EXPECT_EQ(rig.mixer->AddSound(rig.Channel(&device.sound), nullptr), 0);
  ASSERT_EQ(rig.host.devicePlays.size(), 2u);
  EXPECT_EQ(rig.host.devicePlays[1].handle, 77u);
  EXPECT_EQ(device.sound.cacheHandle, 77u);

  rig.host.cacheResult = -2;
  EXPECT_EQ(rig.mixer->AddSound(rig.Channel(&full.sound), nullptr), 0);
  EXPECT_EQ(rig.host.errors, std::vector<int>{7}) << "no room in the cache";
}

TEST(DeviceSoundTest, StartingAMixedSoundStopsTheDeviceSoundAndStatusesReachTheHost) {
  DeviceSound device(0x20000);
  // The mixed sound points at these samples without owning them, so they are declared before the
  // rig. 400 samples of 2 bytes give the data length of 800.
  std::vector<int16_t> samples(400, 100);
  CSound pcm;
  pcm.format = 0x0E;
  pcm.sampleCount = 400;
  pcm.data = reinterpret_cast<const uint8_t*>(samples.data());
  pcm.dataLength = 800;
  MixerRig rig({4});
  uint32_t ids[] = {0x20000};
  rig.mixer->SetupDeviceSound(&rig.host, ids, 1);
  rig.mixer->AddSound(rig.Channel(&device.sound), nullptr);
  ASSERT_EQ(rig.mixer->activeDeviceSound, &device.sound);
  // The return value tells the two kinds apart: 1 for a sound the mixer takes on itself, 0 for one
  // handed to the host.
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&pcm), nullptr), 1);
  EXPECT_EQ(rig.mixer->activeDeviceSound, nullptr);
  EXPECT_GE(rig.host.stops, 1);
  EXPECT_EQ(rig.mixer->channels->sound, &pcm);
  rig.mixer->NotifyDeviceSoundStatus(&rig.host, 2);
  EXPECT_EQ(rig.host.hostErrors, std::vector<int16_t>{7}) << "a failed status reaches the host's error callback";
}

}  // namespace
