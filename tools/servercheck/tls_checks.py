"""Checks 2-4: what the firmware negotiates, the certificate it gets, and the
site it reaches without SNI.

The firmware's own ClientHello (each generation's capture, a fresh random)
goes over a plain socket and the server's answer is read as bytes, so the
verdict does not depend on what this machine's OpenSSL allows. This
machine's OpenSSL is used only to find out what else the server takes, and
for the HTTP checks.
"""

import ssl
from typing import List

from . import firmware_tls, raw_tls, tls_probe
from .results import FAILED, HELD, WARNING, Outcome, State

FIRMWARE_OFFERS = ("the firmware offers TLS 1.2 only, RSA or DHE-RSA key exchange with AES-GCM/CBC, "
                   "RSA signatures")
DEFAULT_SITE_ADVICE = "make this site the server's default (nginx: listen ... default_server)"


def suite_name(iana_id) -> str:
    """e.g. "AES256-GCM-SHA384 (0x009D)"."""
    suite = next((suite for suite in firmware_tls.FIRMWARE_SUITES if suite.iana_id == iana_id), None)
    return f"{suite.openssl_name if suite else 'a suite the firmware does not offer'} (0x{iana_id:04X})"


def _send(state: State, firmware, **options) -> raw_tls.Flight:
    """The server's answer to `firmware`'s ClientHello (options: suites, add_sni)."""
    record = raw_tls.hello_bytes(firmware.hello, state.target.host, **options)
    return raw_tls.exchange(state.address, record, state.target.timeout)


def _try(state: State, way: tls_probe.TlsWay, ca_der=None):
    """(version, cipher, leaf DER) of one handshake through this OpenSSL, or (None, error text)."""
    try:
        return tls_probe.handshake(state.address, way, state.target.timeout, ca_der), None
    except (OSError, ssl.SSLError, ValueError) as error:
        return None, tls_probe.describe_error(error, state.target.timeout)


def _taken_suites(state: State, firmware) -> List[str]:
    """The firmware's suites the server takes, one hello each (stops at a time-out)."""
    taken = []
    for suite in firmware_tls.FIRMWARE_SUITES:
        flight = _send(state, firmware, suites=[suite.iana_id])
        if flight.accepted:
            taken.append(suite.openssl_name)
        elif "no answer" in flight.error:
            break
    return taken


def _http_server_name(state: State):
    """The SNI of the HTTP checks: as the first firmware that gets HOST's certificate sends it."""
    target = state.target
    candidates = [firmware for firmware in target.firmwares if state.flights[firmware.name].accepted]
    for firmware in candidates:
        if _names_host(state.flights[firmware.name].leaf, target.host):
            candidates = [firmware]
            break
    if candidates:
        return target.host if candidates[0].hello.sends_sni else None
    return None if target.is_ip_literal else target.host


def _names_host(der, host) -> bool:
    """True when the DER certificate names `host`."""
    try:
        return tls_probe.names_host(tls_probe.read_certificate(der), host)
    except ValueError:
        return False


def _connect_locally(state: State):
    """This machine's way in for the HTTP checks: TLS 1.2 with its suites, else any version."""
    ciphers, server_name = tls_probe.local_ciphers(), _http_server_name(state)
    for maximum in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.MAXIMUM_SUPPORTED):
        way = tls_probe.local_way(ciphers, server_name, maximum)
        done, state.local_error = _try(state, way)
        if done:
            state.way, state.local = way, done
            return
    if state.firmware_gets_in:
        suites = ", ".join(sorted({suite_name(flight.suite) for flight in state.flights.values()
                                   if flight.accepted}))
        policy = "" if tls_probe.allows_dhe(ciphers) else " (its policy allows no DHE)"
        state.http_blocked = (f"the firmware gets in ({suites}), but no suite this machine's OpenSSL allows"
                              f"{policy} does ({state.local_error}): run the check from a machine whose "
                              "OpenSSL allows that suite, or boot the image against the server")


def _firmware_line(state: State, firmware) -> str:
    flight = state.flights[firmware.name]
    label = firmware.label(state.target.host)
    if flight.accepted:
        return f"{label}: TLS 1.2, the server picks {suite_name(flight.suite)}"
    return f"{label}: refused ({flight.refusal()})"


def _what_is_missing(state: State) -> str:
    """Why the firmware is refused, from what else the server takes."""
    refused_without_sni = [firmware for firmware in state.target.firmwares
                           if not state.flights[firmware.name].accepted and not firmware.hello.sends_sni]
    if refused_without_sni and _send(state, refused_without_sni[0], add_sni=True).accepted:
        return (f"with SNI {state.target.host} the server takes the same hello: {refused_without_sni[0].name} "
                f"sends no SNI, so {DEFAULT_SITE_ADVICE}")
    if state.local is None:
        return f"no TLS handshake works from this machine either ({state.local_error}): is this an HTTPS port?"
    version, cipher, leaf = state.local
    if version != "TLSv1.2":
        return f"the server speaks only {version}: enable TLS 1.2 (nginx: ssl_protocols TLSv1.2 TLSv1.3)"
    try:
        certificate = tls_probe.read_certificate(leaf)
    except ValueError:
        certificate = None
    if certificate is not None and not certificate.is_rsa:
        return (f"TLS 1.2 works only with {cipher} and a {certificate.key_algorithm} certificate: the firmware "
                "needs an RSA certificate, and RSA or DHE-RSA key exchange with it")
    if cipher.startswith("ECDHE-"):
        return (f"the server has an RSA certificate but takes only ECDHE key exchange ({cipher}), which the "
                "firmware lacks (it sends no supported_groups): allow RSA key exchange (e.g. AES128-GCM-SHA256) "
                "or DHE-RSA (nginx: add them to ssl_ciphers; DHE also needs ssl_dhparam)")
    return (f"TLS 1.2 works only with {cipher}, which the firmware does not offer: allow e.g. "
            "AES128-GCM-SHA256 or DHE-RSA-AES128-GCM-SHA256")


def check_tls(state: State) -> Outcome:
    """2. The firmware's ClientHello: TLS 1.2 and the suite the server picks; the suites it takes."""
    for firmware in state.target.firmwares:
        state.flights[firmware.name] = _send(state, firmware)
    _connect_locally(state)
    lines = [_firmware_line(state, firmware) for firmware in state.target.firmwares]
    if all(flight.accepted for flight in state.flights.values()):
        taken = _taken_suites(state, state.target.firmwares[0])
        return Outcome(HELD, "; ".join(lines) + f"; it takes {len(taken)} of the firmware's "
                       f"{len(firmware_tls.FIRMWARE_SUITES)} suites: {', '.join(taken) or '(none alone)'}")
    return Outcome(FAILED, "; ".join(lines) + f"; {FIRMWARE_OFFERS}; {_what_is_missing(state)}")


def _chains(state: State):
    """[(labels, chain)] of the distinct chains the firmware gets; [] when it gets none."""
    groups = {}
    for firmware in state.target.firmwares:
        flight = state.flights.get(firmware.name)
        if flight is not None and flight.accepted:
            groups.setdefault(tuple(flight.chain), []).append(firmware.label(state.target.host))
    return [(labels, list(chain)) for chain, labels in groups.items()]


def _judge_certificate(state: State, chain, verify) -> Outcome:
    """One certificate (chain leaf first): RSA, the chain against the CA, the SAN; dates shown."""
    target, names = state.target, state.target.names
    try:
        certificate = tls_probe.read_certificate(chain[0])
    except ValueError as error:
        return Outcome(FAILED, str(error))
    problems, unchecked = [], ""
    if not certificate.is_rsa:
        problems.append(f"the key is {certificate.key_algorithm}, not RSA: the firmware accepts RSA "
                        "certificates only; give the default site an RSA one")
    if target.ca_der is None:
        unchecked = f"the chain is not checked: give {names.ca}, the CA certificate the firmware gets"
    else:
        failure = verify(chain)
        if failure:
            problems.append(f"the chain does not verify against {target.ca_name} ({failure}): enrol the CA "
                            "that signed the server's certificate, and let the server send its intermediates")
    if not tls_probe.names_host(certificate, target.host):
        kind = "IP" if target.is_ip_literal else "DNS"
        problems.append(f"its subject alternative names ({certificate.names_text()}) do not hold "
                        f"{kind}:{target.host}: the firmware refuses it; reissue it with that name")
    dates = f"valid {certificate.not_before} to {certificate.not_after}"
    if problems:
        return Outcome(FAILED, "; ".join(problems + [unchecked] * bool(unchecked)) + f"; {dates}")
    bits = f" {certificate.key_bits}-bit" if certificate.key_bits else ""
    verified = f"chain verifies against {target.ca_name}" if not unchecked else unchecked
    text = f"RSA{bits}, {verified}, names {target.host} ({certificate.names_text()}); {dates}"
    late = "expired" if certificate.expired else "not yet valid" if certificate.not_yet_valid else ""
    if late:
        return Outcome(WARNING, f"{text}; warning: the certificate is {late}: the firmware measured here does "
                       "not check dates, other clients (and other firmware) will", unchecked=bool(unchecked))
    if unchecked:
        return Outcome(WARNING, text, unchecked=True)
    return Outcome(HELD, f"{text} (the firmware measured here does not check dates)")


def _worst(outcomes) -> str:
    statuses = [outcome.status for outcome in outcomes]
    return FAILED if FAILED in statuses else WARNING if WARNING in statuses else HELD


def check_certificate(state: State) -> Outcome:
    """3. The certificate the firmware gets: RSA, its chain against the CA, HOST in its SAN."""
    target = state.target
    chains = _chains(state)
    if chains:
        verify = lambda chain: tls_probe.verify_chain(chain, target.ca_der, target.timeout)  # noqa: E731
        judged = [(labels, _judge_certificate(state, chain, verify)) for labels, chain in chains]
        if len(judged) == 1:
            return judged[0][1]
        text = "; ".join(f"for {' and '.join(labels)}: {outcome.text}" for labels, outcome in judged)
        return Outcome(_worst(outcome for _, outcome in judged), text,
                       unchecked=any(outcome.unchecked for _, outcome in judged))
    if state.local is None:
        return Outcome(FAILED, "not checked: no TLS handshake (check 2)")

    def verify_by_handshake(chain):
        return _try(state, state.way, target.ca_der)[1]

    outcome = _judge_certificate(state, [state.local[2]], verify_by_handshake)
    return outcome._replace(text=outcome.text + f" (the certificate seen over {state.way.label}: "
                            "the firmware gets none)")


def _names_text(der) -> str:
    try:
        return tls_probe.read_certificate(der).names_text()
    except ValueError:
        return "a certificate openssl cannot read"


def _local_default_site(state: State) -> Outcome:
    """Check 4 through this machine's OpenSSL, when the firmware gets no certificate at all."""
    host = state.target.host
    if state.way is None:
        return Outcome(FAILED, "not checked: no TLS handshake (check 2)")
    if state.target.is_ip_literal:
        return Outcome(HELD, f"{host} is an IP literal: the certificate is that of check 3")
    plain, error = _try(state, state.way._replace(server_name=None))
    named, named_error = _try(state, state.way._replace(server_name=host))
    seen = f" (seen over {state.way.label}: the firmware gets no certificate)"
    if plain and named and plain[2] == named[2]:
        return Outcome(HELD, f"without SNI the server presents the certificate it presents for {host}{seen}")
    if plain is None:
        return Outcome(FAILED, f"without SNI the server refuses the handshake ({error}){seen}: "
                       f"{DEFAULT_SITE_ADVICE}")
    if named is None:
        return Outcome(FAILED, f"with SNI {host} the handshake fails ({named_error}){seen}")
    return Outcome(FAILED, f"without SNI the server presents another certificate than for {host} (without "
                   f"SNI: {_names_text(plain[2])}; for {host}: {_names_text(named[2])}){seen}: "
                   f"{DEFAULT_SITE_ADVICE}")


def check_default_site(state: State) -> Outcome:
    """4. The firmware that sends no SNI gets the certificate the server has for HOST."""
    target = state.target
    if not state.firmware_gets_in:
        return _local_default_site(state)
    without = [firmware for firmware in target.firmwares if not firmware.hello.sends_sni]
    with_sni = [firmware for firmware in target.firmwares if firmware.hello.sends_sni]
    if not without:
        return Outcome(HELD, f"{with_sni[0].name} sends SNI {target.host}: it reaches the site for "
                       f"{target.host} (check 3), default or not")
    if target.is_ip_literal and not with_sni:
        return Outcome(HELD, f"{target.host} is an IP literal: {without[0].name} sends no SNI for it, and "
                       "gets the certificate of check 3")
    plain = state.flights[without[0].name]
    named = state.flights[with_sni[0].name] if with_sni else _send(state, without[0], add_sni=True)
    if not named.accepted:
        return Outcome(FAILED, f"with SNI {target.host} the server refuses the hello ({named.refusal()})")
    if plain.accepted and plain.leaf == named.leaf:
        return Outcome(HELD, f"without SNI the server presents the certificate it presents for {target.host}")
    got = _names_text(plain.leaf) if plain.accepted else plain.refusal()
    newer = (f"; {with_sni[0].name} sends SNI and gets the certificate for {target.host}: this site works for "
             f"{with_sni[0].name}, not for {without[0].name}") if with_sni else ""
    what = "presents another certificate than" if plain.accepted else "refuses what it takes"
    return Outcome(FAILED, f"without SNI the server {what} for {target.host} (without SNI: {got}; for "
                   f"{target.host}: {_names_text(named.leaf)}): {without[0].name} sends no SNI; "
                   f"{DEFAULT_SITE_ADVICE}{newer}")
