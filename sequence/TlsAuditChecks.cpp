/** @file
  The ports of the TLS audit in order: the control, then one certificate
  fault each.  The certificates are made by tools/tls_audit.py; the dates
  of the time-bound ones are fixed there and here, so the log can show
  them beside the PC's clock.
**/
#include "sequence/TlsAudit.h"

CONST TLS_AUDIT_CHECK gTlsAuditChecks[TLS_AUDIT_PORT_COUNT] = {
  {u"good certificate (control)", NULL, FALSE, {}, {}},
  {u"expired certificate",
   u"Finding: the firmware accepts an expired certificate: an old or leaked certificate stays good forever", TRUE,
   {2020, 1, 1}, {2021, 1, 1}},
  {u"not yet valid certificate",
   u"Finding: the firmware accepts a certificate before its start date: it does not check validity dates", TRUE,
   {2090, 1, 1}, {2091, 1, 1}},
  {u"certificate for another name",
   u"Finding: the firmware accepts a certificate for another host: any site's certificate can pose as the server",
   FALSE, {}, {}},
  {u"certificate from an unknown CA",
   u"Finding: the firmware accepts a CA it was not given: anyone can make a certificate it trusts", FALSE, {}, {}},
  {u"leaf signed by a non-CA certificate",
   u"Finding: the firmware accepts an issuer that is no CA: any server's certificate can issue more", FALSE, {}, {}},
  {u"1024-bit RSA key", u"Finding: the firmware accepts a 1024-bit RSA key: too weak, it can be broken", FALSE, {}, {}},
  {u"SHA-1 signature", u"Finding: the firmware accepts a SHA-1 signature: such certificates can be forged", FALSE, {},
   {}},
  {u"forged signature",
   u"Finding: the firmware accepts a certificate whose signature is wrong: it does not check signatures", FALSE, {}, {}},
  {u"certificate for clients only",
   u"Finding: the firmware accepts a client-only certificate: it does not check the certificate's purpose", FALSE, {},
   {}},
};
