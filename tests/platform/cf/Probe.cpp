// A shared object to assemble into test bundles: one exported function whose address
// leads back to the bundle.

extern "C" __attribute__((visibility("default"))) int quorvelProbeAnswer()
{
    return PROBE_ANSWER;
}
