// A client of the audio server as a device client would be: it gets the semaphore set and the
// command block by key, writes arguments then the code, raises SEM_COMMAND and waits for the
// answer, every wait bounded in time. It also owns an input segment of its own. A client that
// could not connect answers every call with a failure and never touches a command block.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "AudioServerProcess.h"
#include "CommandBlock.h"

namespace audiosrv_test {

// Long enough for a sanitizer build on a loaded machine; a live server answers in microseconds.
constexpr int kAnswerMilliseconds = 5000;
// How long a server may take to end once it has quit or refused to start. A sanitizer build's
// server runs its leak check on the way out, which took more than five seconds on a loaded
// machine; an exit that never comes still fails.
constexpr int kExitMilliseconds = 60000;

struct Field {
  uint32_t offset;
  int32_t value;
};

class AudioClient {
 public:
  explicit AudioClient(const ServerKeys& keys) : keys_(keys) {}
  AudioClient(const AudioClient&) = delete;
  AudioClient& operator=(const AudioClient&) = delete;
  ~AudioClient();

  // Gets the semaphore set and attaches the command block.
  bool connect();
  bool connected() const { return semId_ != -1 && command_ != nullptr; }
  // Takes the token the server raises at start-up.
  bool takeStartToken() { return waitDone(kAnswerMilliseconds); }

  // Selects a codec: true when ACK_SELECT appeared within `polls` polls 1 ms apart; byte 4
  // (the tag or 0) is then in `selected`.
  bool select(int32_t tag, int32_t* selected, int polls = kAnswerMilliseconds);
  // Writes the fields, then the code; raises SEM_COMMAND and waits for SEM_DONE.
  bool command(int32_t code, std::initializer_list<Field> fields = {}, int milliseconds = kAnswerMilliseconds);
  // Sends a code and does not wait.
  bool send(int32_t code);
  bool waitDone(int milliseconds);

  // 0 (and no write) while not connected.
  int32_t word(uint32_t offset) const { return connected() ? block().word(offset) : 0; }
  void setWord(uint32_t offset, int32_t value) {
    if (connected()) block().setWord(offset, value);
  }
  int semaphoreValue(unsigned short index) const;

  // Creates (once) a private input segment of `bytes` and returns its id.
  int createInputSegment(uint32_t bytes);
  // Attaches an input segment some other process created; it stays that process's to remove.
  bool useInputSegment(int id);
  uint8_t* input() const { return input_; }
  int inputId() const { return inputId_; }
  // Attaches the output segment named by byte 4 after an open, once.
  const uint8_t* attachOutput();

 private:
  audiosrv::CommandBlock block() const { return audiosrv::CommandBlock(command_); }

  ServerKeys keys_;
  int semId_ = -1;
  uint8_t* command_ = nullptr;
  int inputId_ = -1;
  uint8_t* input_ = nullptr;
  bool ownsInput_ = false;
  uint8_t* output_ = nullptr;
};

}  // namespace audiosrv_test
