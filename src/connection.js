// The one rule the page applies to the bridge's error texts: which failures say that the VARN
// service could not be reached, and the headline shown before such a failure's own text.
// Commands' texts reach the user unchanged; the headline only adds what they mean.

export const unreachableHeadline = "Can't reach the VARN service. Check your connection and try again.";

// What a command's error text says of the connection to the service: "no answer" when the request
// never got one (the transport's "error sending request for url (…)"), "broken answer" when the
// answer broke off on its way ("error decoding response body…"), null otherwise: a status or the
// service's own error text means the service is there.
export function connectionFailure(message) {
  if (message.startsWith("error sending request")) return "no answer";
  if (message.startsWith("error decoding response body")) return "broken answer";
  return null;
}

// The headline that goes before `message`, or null for a failure that keeps its text alone.
export function headlineFor(message) {
  return connectionFailure(message) === null ? null : unreachableHeadline;
}
