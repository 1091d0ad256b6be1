// The instance's key table: the built-in translation of the framework's editing and cursor keys,
// overridden entry by entry by the key map file the owner names, or the one beside a local movie.
#include <android/log.h>

#include "KeyCodeTools.h"
#include "VireoMainstage.h"
#include "kx/core/IXMLReaderLib.h"

namespace glint {

namespace {

const char* const kKeyMapLogTag = "QVMSTG";
const char* const kDefaultKeyMapName = "/keymap.xml";
// A key map is a few hundred entries at most; anything larger is not read.
const uint32_t kMaxKeyMapBytes = 1024 * 1024;
const uint32_t kLastDroppedKey = 31;

}  // namespace

void VireoMainstage::LoadKeyMap() {
  m_keyTable.RemoveAll();
  for (uint32_t key = 1; key <= kLastDroppedKey; ++key) m_keyTable.SetAt(key, 0);
  for (const KeyCodeTools::KeyCodePair* pair = KeyCodeTools::GetKXKeyToQVKeyCodeTable(); pair->kxKey != 0; ++pair)
    m_keyTable.SetAt(pair->kxKey, pair->qvKey);

  // Only the owner names a key map; the default sits beside a local movie, never a downloaded one.
  bool fromParameter = m_parameters.keyMapPath != nullptr;
  // An empty name is the owner's way to ask for no key map at all, not even the default.
  if (fromParameter && m_parameters.keyMapPath[0] == '\0') return;
  KXString defaultPath;
  const char* path = m_parameters.keyMapPath;
  if (!fromParameter) {
    if (m_swfDirectory.IsEmpty() || !defaultPath.Assign(m_swfDirectory.GetText()) ||
        !defaultPath.Append(kDefaultKeyMapName))
      return;
    path = defaultPath.GetText();
  }

  auto* library = static_cast<kx::core::IXMLReaderLib*>(m_kernel->AcquireModule("IXMLReaderLib"));
  if (library == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kKeyMapLogTag, "Warning: couldn't acquire IXMLReaderLib to load keymap!\n");
    return;
  }
  kx::core::IXMLReader* reader = library->CreateReader();
  if (reader == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kKeyMapLogTag, "Warning: couldn't create xml decoder to load keymap!\n");
    m_kernel->ReleaseModule(library);
    return;
  }
  if (reader->ReadFile(path, kMaxKeyMapBytes) != kx::core::KXError_OK) {
    if (fromParameter)
      __android_log_print(ANDROID_LOG_ERROR, kKeyMapLogTag, "Warning: couldn't read keymap file %s!\n", path);
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kKeyMapLogTag, "Loading keymap file %s\n", path);
    const kx::core::XMLElement* root = reader->GetRootElement("keymap");
    for (const kx::core::XMLElement* entry = reader->GetFirstChild(root, "entry"); entry != nullptr;
         entry = reader->GetNextSibling(entry, "entry")) {
      if (!LoadKeyMapEntry(reader, entry))
        __android_log_print(ANDROID_LOG_ERROR, kKeyMapLogTag, "Warning: couldn't process keymap entry!\n");
    }
  }
  library->DestroyReader(reader);
  m_kernel->ReleaseModule(library);
}

bool VireoMainstage::LoadKeyMapEntry(kx::core::IXMLReader* reader, const kx::core::XMLElement* entry) {
  const kx::core::XMLElement* input = reader->GetFirstChild(entry, "input");
  const kx::core::XMLElement* output = reader->GetFirstChild(entry, "output");
  if (input == nullptr || output == nullptr) return false;
  uint32_t inputKey = 0;
  uint32_t outputKey = 0;
  if (!KeyCodeTools::LookupKeyCodeString(reader->GetAttribute(input, "type"), reader->GetText(input), &inputKey) ||
      !KeyCodeTools::LookupKeyCodeString(reader->GetAttribute(output, "type"), reader->GetText(output), &outputKey))
    return false;
  return m_keyTable.SetAt(inputKey, KeyCodeTools::TranslateKXKeyToQVKey(outputKey));
}

bool VireoMainstage::TranslateKey(uint32_t keyCode, ZI_KeyId* key) const {
  uint32_t engineCode = keyCode;
  m_keyTable.Lookup(keyCode, &engineCode);
  key->name = nullptr;
  key->code = engineCode;
  return engineCode != 0;
}

}  // namespace glint
