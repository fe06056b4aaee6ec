// Looks up a generic credential with CredReadW, as any other Windows program would, and says what
// it holds without showing the secret: its user name, the secret's size in bytes, and whether the
// secret reads as UTF-16LE text with no zero unit (the form the hub stores its token in).
// Exits 1 when there is no such credential.
//
//   read_credential.exe TARGET-NAME

#include <windows.h>

#include <wincred.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: read_credential TARGET-NAME\n", stderr);
        return 2;
    }
    CREDENTIALW* found = nullptr;
    if (!::CredReadW(argv[1], CRED_TYPE_GENERIC, 0, &found)) {
        std::printf("no credential (error %lu)\n", ::GetLastError());
        return 1;
    }
    const DWORD size = found->CredentialBlobSize;
    bool utf16 = size > 0 && size % 2 == 0;
    for (DWORD i = 0; utf16 && i < size; i += 2) {
        utf16 = found->CredentialBlob[i] != 0 || found->CredentialBlob[i + 1] != 0;
    }
    std::printf("user=%ls bytes=%lu utf16le=%s\n", found->UserName ? found->UserName : L"", size,
                utf16 ? "yes" : "no");
    ::CredFree(found);
    return 0;
}
