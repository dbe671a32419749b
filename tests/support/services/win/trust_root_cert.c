/* Trusts a certificate authority in the Wine prefix of a test run: adds the DER certificate
 * named on the command line to the machine's and the user's "Root" stores, where WinINet's
 * certificate checks look. For tests only. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wincrypt.h>

static int add_to(DWORD location, const BYTE* der, DWORD length) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"Root");
  if (!store) return 0;
  BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, length,
                                                CERT_STORE_ADD_REPLACE_EXISTING, NULL);
  CertCloseStore(store, 0);
  return added ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: trust_root_cert CA.der\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (!file) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  BYTE der[16384];
  const size_t length = fread(der, 1, sizeof(der), file);
  fclose(file);
  if (length == 0 || length == sizeof(der)) {
    fprintf(stderr, "not a certificate: %s\n", argv[1]);
    return 1;
  }
  const int machine = add_to(CERT_SYSTEM_STORE_LOCAL_MACHINE, der, (DWORD)length);
  const int user = add_to(CERT_SYSTEM_STORE_CURRENT_USER, der, (DWORD)length);
  if (!machine && !user) {
    fprintf(stderr, "the certificate was not added, error %lu\n", GetLastError());
    return 1;
  }
  return 0;
}
