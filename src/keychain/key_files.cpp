#include "keychain/key_files.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "formats/openssl_owners.h"
#include "host/files.h"
#include "host/paths.h"
#include "keychain/item_files.h"
#include "keychain/settings.h"
#include "keychain/token_keys.h"
#include "keychain/unlocking.h"

namespace tovrek::keychain {

namespace {

constexpr std::string_view kEncryptedPem = "-----BEGIN ENCRYPTED PRIVATE KEY-----";
constexpr int kRounds = 100000;

bool isFileDigest(std::string_view name) {
  return name.size() == 40 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

PrivateKey decrypted(std::string_view contents, const std::string& password) {
  Items items;
  return readItems(contents, password, &items) == ReadResult::kRead && items.keys.size() == 1
             ? items.keys.front()
             : nullptr;
}

}  // namespace

bool writeSecret(const std::string& path, std::string_view contents, ErrorText* error) {
  constexpr uint32_t kOwnerAlone = 0600;
  return writeFileAtomically(path, std::span(&contents, 1), kOwnerAlone, error);
}

std::string keyToPem(const PrivateKey& key, const std::optional<std::string>& password) {
  const BioOwner memory(BIO_new(BIO_s_mem()));
  const KeyInfoOwner info(isOnToken(key) ? nullptr : EVP_PKEY2PKCS8(key.get()));
  if (info && !password) {
    PEM_write_bio_PKCS8_PRIV_KEY_INFO(memory.get(), info.get());
  } else if (info) {
    const EncryptedKeyOwner encrypted(PKCS8_encrypt(-1, EVP_aes_256_cbc(), password->data(),
                                                    static_cast<int>(password->size()), nullptr, 0,
                                                    kRounds, info.get()));
    if (encrypted) PEM_write_bio_PKCS8(memory.get(), encrypted.get());
  }
  ERR_clear_error();
  return contentsOf(memory.get());
}

bool writeKeyFile(const std::string& keychain, const PrivateKey& key, ErrorText* error) {
  std::optional<std::string> password;
  if (readSettings(keychain).encrypted) {
    password = keyPassword(keychain);
    if (!password) return fail(error, "The keychain is locked.");
  }
  const std::string pem = keyToPem(key, password);
  if (pem.empty()) return fail(error, "The private key cannot be stored.");
  return writeSecret(joinPath(keychain, publicKeyId(key) + ".key"), pem, error);
}

bool canWait(const std::string& fileName, std::string_view contents) {
  return pathExtension(fileName) == "key" && isFileDigest(deletingPathExtension(fileName)) &&
         (contents.starts_with(kEncryptedPem) || tokenUriIn(contents));
}

PrivateKey loadKey(const DeferredKey& key, ErrorText* error) {
  const auto failed = [&](const std::string& text) {
    fail(error, text);
    return nullptr;
  };
  std::string contents;
  ErrorText reason;
  if (!readFile(key.file, &contents, &reason)) {
    return failed(fmt::format("{}: {}", key.file, reason.text()));
  }
  PrivateKey loaded;
  if (const auto uri = tokenUriIn(contents)) {
    loaded = loadTokenKey(*uri, UriSource::kFile, error);
    if (!loaded) return nullptr;
  } else {
    const std::string keychain = containingFolder(key.file);
    const auto password = keyPassword(keychain);
    if (!password) {
      return failed(fmt::format("The keychain {} is locked: security unlock-keychain", keychain));
    }
    loaded = decrypted(contents, *password);
    if (!loaded) return failed(fmt::format("{}: the password does not fit", key.file));
  }
  if (publicKeyId(loaded) == key.id) return loaded;
  return failed(fmt::format("{}: holds the key of another certificate", key.file));
}

bool reencryptKeys(const std::string& keychain, const std::string& before, const std::string& after,
                   ErrorText* error) {
  const auto names = listDirectory(keychain, error);
  if (!names) return false;
  std::vector<std::pair<std::string, PrivateKey>> keys;
  for (const std::string& name : *names) {
    const std::string file = joinPath(keychain, name);
    std::string contents;
    if (!isKeychainFileName(name) || !readFile(file, &contents) || !canWait(name, contents) ||
        tokenUriIn(contents)) {
      continue;
    }
    PrivateKey key = decrypted(contents, before);
    // An earlier change may have been cut short.
    if (!key) key = decrypted(contents, after);
    if (!key) return fail(error, fmt::format("{}: the password does not fit", file));
    keys.emplace_back(file, std::move(key));
  }
  for (const auto& [file, key] : keys) {
    if (!writeSecret(file, keyToPem(key, after), error)) return false;
  }
  return true;
}

}  // namespace tovrek::keychain
