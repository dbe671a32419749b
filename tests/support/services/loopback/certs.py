"""A certificate authority made for one run, and the leaves the servers present."""
import os
import subprocess


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_ca(folder, name):
    """(key, certificate PEM, certificate DER) of a new CA in folder/name.*."""
    key, pem, der = (os.path.join(folder, name + ext) for ext in (".key", ".pem", ".der"))
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
             "-days", "2", "-sha256", "-subj", "/CN=VAVEZUR loopback %s" % name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("x509", "-in", pem, "-outform", "DER", "-out", der, cwd=folder)
    return key, pem, der


def make_leaf(folder, name, ca_key, ca_pem, dns_name):
    """(key, certificate chain PEM) of a server certificate for dns_name."""
    key, csr, pem, ext = (os.path.join(folder, name + e) for e in (".key", ".csr", ".pem", ".ext"))
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n" % dns_name)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
             "-subj", "/CN=%s" % dns_name, cwd=folder)
    _openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
             "-out", pem, "-days", "2", "-sha256", "-extfile", ext, cwd=folder)
    return key, pem
