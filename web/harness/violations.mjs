// The Content-Security-Policy and Trusted Types violations a page reports,
// watched from its start (run in the page before its own scripts): each is
// kept in window.violations and written to the console as an error, which
// the Chromium tests count as a problem and the other engines read back.
export const WATCH_VIOLATIONS = () => {
  window.violations ??= [];
  document.addEventListener('securitypolicyviolation', (event) => {
    const violation = `CSP violation: ${event.violatedDirective} ${event.blockedURI} ${event.sample}`;
    window.violations.push(violation);
    console.error(violation);
  });
};
